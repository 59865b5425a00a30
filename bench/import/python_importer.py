#!/usr/bin/env python3
"""The importer a user would otherwise write: Python's standard library only.

Reads the CSV file with the csv module, reads each lookup model once with search_read,
turns every mapped cell into text (lookup cells into the matching id), and sends the rows
with execute_kw/load in batches, three batches in flight on threads (each thread with its
own xmlrpc.client proxy, which is not thread-safe). Reading pauses while three batches are
out, as the engine's does.

    python_importer.py URL DB USER PASSWORD FILE MODEL MAPPING_JSON BATCH_SIZE
"""

import concurrent.futures
import csv
import json
import sys
import threading
import xmlrpc.client

MAX_IN_FLIGHT = 3


def main():
    url, db, user, password, path, model, mapping_json, batch_size = sys.argv[1:9]
    mapping = json.loads(mapping_json)
    batch_size = int(batch_size)
    url = url.rstrip("/")

    common = xmlrpc.client.ServerProxy(url + "/xmlrpc/2/common")
    uid = common.authenticate(db, user, password, {})
    if not isinstance(uid, int) or isinstance(uid, bool):
        sys.exit("log-in failed")

    objects = xmlrpc.client.ServerProxy(url + "/xmlrpc/2/object")
    tables = {}
    for header, entry in mapping.items():
        lookup = entry.get("lookup")
        if lookup:
            records = objects.execute_kw(db, uid, password, lookup["model"], "search_read", [[]],
                                         {"fields": ["id", lookup["key_field"]]})
            tables[header] = {str(r[lookup["key_field"]]): r["id"] for r in records
                              if isinstance(r.get("id"), int) and r.get(lookup["key_field"]) not in (None, False)}

    active = [(header, entry) for header, entry in mapping.items() if entry["odoo_field"]]
    fields = [entry["odoo_field"] for _, entry in active]

    local = threading.local()

    def send(rows):
        proxy = getattr(local, "proxy", None)
        if proxy is None:
            proxy = local.proxy = xmlrpc.client.ServerProxy(url + "/xmlrpc/2/object")
        reply = proxy.execute_kw(db, uid, password, model, "load", [fields, rows])
        messages = reply.get("messages", []) if isinstance(reply, dict) else []
        return len(rows), [m.get("message", "Unknown error") for m in messages if isinstance(m, dict)]

    slots = threading.Semaphore(MAX_IN_FLIGHT)
    futures = []
    processed = 0
    errors = []

    def release(_future):
        slots.release()

    with open(path, newline="", encoding="utf-8") as f, \
            concurrent.futures.ThreadPoolExecutor(max_workers=MAX_IN_FLIGHT) as pool:
        reader = csv.reader(f)
        header_row = next(reader, [])
        positions = []
        for header, entry in active:
            position = header_row.index(header) if header in header_row else None
            positions.append((position, tables.get(header) if entry.get("lookup") else None, bool(entry.get("lookup"))))

        def submit(rows):
            slots.acquire()
            future = pool.submit(send, rows)
            future.add_done_callback(release)
            futures.append(future)

        batch = []
        for record in reader:
            row = []
            for position, table, has_lookup in positions:
                cell = record[position] if position is not None and position < len(record) else ""
                if has_lookup:
                    found = table.get(cell) if table is not None else None
                    cell = str(found) if found is not None else ""
                row.append(cell)
            batch.append(row)
            if len(batch) >= batch_size:
                submit(batch)
                batch = []
        if batch:
            submit(batch)
        for future in futures:
            count, texts = future.result()
            if texts:
                errors.extend(texts)
            else:
                processed += count

    print(json.dumps({"processed": processed, "errors": len(errors)}))


if __name__ == "__main__":
    main()
