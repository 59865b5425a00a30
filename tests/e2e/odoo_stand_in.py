#!/usr/bin/env python3
"""A stand-in Odoo server for the end-to-end suite.

It speaks just enough of Odoo's XML-RPC interface for the program: `authenticate`
at /xmlrpc/2/common and `execute_kw` with `search_read` or `load` at
/xmlrpc/2/object. Python's own xmlrpc.client reads the requests, so every request
the program writes is also checked by an independent XML-RPC implementation.

Behaviour comes from a JSON configuration (file at start, changed later through
POST /_control/config); what arrived is read back with GET /_control/requests.

    {
      "db": "shop",                                   # other names: "does not exist" fault
      "users": {"admin": {"password": "pw", "uid": 2}},
      "models": {"product.product": [{"id": 7, "name": "Widget"}]},
      "load": {
        "delay": 0.0,                                 # seconds before each load answer
        "messages": [{"field": "name", "equals": "Bad", "type": "error",
                      "message": "Nama ditolak"}],    # one message per matching row
        "faults": [{"field": "name", "equals": "Boom", "fault": "ValueError: boom"}],
        "answer_loads": null,                         # after this many loads ...
        "stop_mode": "hang"                           # ... "hang" (no answer until
      }                                               # released) or "drop" (close)
    }

Control endpoints (all JSON):
    GET  /_control/requests   every request received, in arrival order
    GET  /_control/stats      counters: loads received, answered, most loads at once
    POST /_control/config     merge the given object into the configuration
    POST /_control/release    let hanging loads go: their connections close unanswered
    POST /_control/reset      forget the recorded requests and counters

Listens on 127.0.0.1 only; prints "listening <port>" on standard output once ready.
"""

import argparse
import json
import sys
import threading
import time
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class StandIn:
    """Configuration, the request record and the load counters; one lock guards all."""

    def __init__(self, config):
        self.lock = threading.Lock()
        self.config = config
        self.records = []
        self.loads_received = 0
        self.loads_answered = 0
        self.loads_in_flight = 0
        self.max_loads_in_flight = 0
        self.next_id = 1000
        self.release = threading.Event()

    def merge_config(self, update):
        with self.lock:
            for key, value in update.items():
                if isinstance(value, dict) and isinstance(self.config.get(key), dict):
                    self.config[key].update(value)
                else:
                    self.config[key] = value

    def record(self, entry):
        with self.lock:
            entry["seq"] = len(self.records)
            self.records.append(entry)
            return entry

    def stats(self):
        with self.lock:
            return {
                "loads_received": self.loads_received,
                "loads_answered": self.loads_answered,
                "loads_in_flight": self.loads_in_flight,
                "max_loads_in_flight": self.max_loads_in_flight,
                "requests": len(self.records),
            }


def fault_response(text, code=1):
    return xmlrpc.client.dumps(xmlrpc.client.Fault(code, text), methodresponse=True)


def value_response(value):
    return xmlrpc.client.dumps((value,), methodresponse=True, allow_none=True)


def matches_domain(record, domain):
    for term in domain:
        if isinstance(term, (list, tuple)) and len(term) == 3 and term[1] == "=":
            if record.get(term[0]) != term[2]:
                return False
    return True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OdooStandIn/1.0"

    def log_message(self, *args):
        pass

    @property
    def stand_in(self):
        return self.server.stand_in

    def send_body(self, body, content_type="text/xml"):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length)

    def do_GET(self):
        if self.path == "/_control/requests":
            with self.stand_in.lock:
                body = json.dumps(self.stand_in.records)
            self.send_body(body, "application/json")
        elif self.path == "/_control/stats":
            self.send_body(json.dumps(self.stand_in.stats()), "application/json")
        else:
            self.send_error(404)

    def do_POST(self):
        body = self.read_body()
        if self.path.startswith("/_control/"):
            return self.control(self.path[len("/_control/"):], body)
        if self.path not in ("/xmlrpc/2/common", "/xmlrpc/2/object"):
            return self.send_error(404)
        try:
            params, method = xmlrpc.client.loads(body.decode("utf-8"), use_builtin_types=True)
        except Exception as exc:  # a request Python cannot read is a fault of the program
            self.stand_in.record({"endpoint": self.path, "unreadable": repr(exc),
                                  "body": body.decode("utf-8", "replace")})
            return self.send_body(fault_response(f"stand-in: unreadable request: {exc}"))
        if self.path == "/xmlrpc/2/common":
            return self.common(method, params)
        return self.object(method, params)

    def control(self, action, body):
        stand_in = self.stand_in
        if action == "config":
            stand_in.merge_config(json.loads(body or b"{}"))
        elif action == "release":
            stand_in.release.set()
        elif action == "reset":
            with stand_in.lock:
                stand_in.records.clear()
                stand_in.loads_received = stand_in.loads_answered = 0
                stand_in.max_loads_in_flight = 0
        else:
            return self.send_error(404)
        self.send_body(json.dumps({"ok": True}), "application/json")

    def common(self, method, params):
        stand_in = self.stand_in
        if method != "authenticate" or len(params) != 4:
            stand_in.record({"endpoint": "common", "method": method, "params": list(params)})
            return self.send_body(fault_response(f"stand-in: unexpected call {method}"))
        db, login, password, _env = params
        stand_in.record({"endpoint": "common", "method": "authenticate", "db": db,
                         "username": login, "password": password})
        with stand_in.lock:
            wanted_db = stand_in.config.get("db")
            user = stand_in.config.get("users", {}).get(login)
        if wanted_db is not None and db != wanted_db:
            trace = ("Traceback (most recent call last):\n  File \"odoo/service/db.py\"\n"
                     f"psycopg2.OperationalError: database \"{db}\" does not exist")
            return self.send_body(fault_response(trace))
        if user is None or user.get("password") != password:
            return self.send_body(value_response(False))
        self.send_body(value_response(int(user.get("uid", 2))))

    def object(self, method, params):
        stand_in = self.stand_in
        if method != "execute_kw" or len(params) < 6:
            stand_in.record({"endpoint": "object", "method": method})
            return self.send_body(fault_response(f"stand-in: unexpected call {method}"))
        db, uid, password, model, call, args = params[:6]
        kwargs = params[6] if len(params) > 6 else {}
        with stand_in.lock:
            users = stand_in.config.get("users", {})
            models = stand_in.config.get("models", {})
        if not any(u.get("uid", 2) == uid and u.get("password") == password for u in users.values()):
            stand_in.record({"endpoint": "object", "call": call, "model": model, "denied": True})
            return self.send_body(fault_response("Traceback\nodoo.exceptions.AccessDenied: Access Denied"))
        if call == "search_read":
            return self.search_read(model, args, kwargs, models)
        if call == "load":
            return self.load(model, args)
        stand_in.record({"endpoint": "object", "call": call, "model": model})
        self.send_body(fault_response(f"stand-in: method {call} not offered"))

    def search_read(self, model, args, kwargs, models):
        domain = args[0] if args else []
        fields = kwargs.get("fields", [])
        self.stand_in.record({"endpoint": "object", "call": "search_read", "model": model,
                              "domain": domain, "fields": fields})
        if model not in models:
            return self.send_body(fault_response(
                f"Traceback (most recent call last):\nKeyError: '{model}'\n"
                f"Object {model} doesn't exist"))
        found = [
            {f: r.get(f, False) for f in fields} if fields else dict(r)
            for r in models[model] if matches_domain(r, domain)
        ]
        self.send_body(value_response(found))

    def load(self, model, args):
        stand_in = self.stand_in
        fields = list(args[0]) if len(args) > 0 else []
        rows = [list(r) for r in args[1]] if len(args) > 1 else []
        with stand_in.lock:
            rules = json.loads(json.dumps(stand_in.config.get("load", {})))
            stand_in.loads_received += 1
            ordinal = stand_in.loads_received
            stand_in.loads_in_flight += 1
            stand_in.max_loads_in_flight = max(stand_in.max_loads_in_flight,
                                               stand_in.loads_in_flight)
        entry = stand_in.record({"endpoint": "object", "call": "load", "model": model,
                                 "fields": fields, "rows": rows, "ordinal": ordinal,
                                 "t_start": time.time(), "answered": False})
        try:
            limit = rules.get("answer_loads")
            if limit is not None and ordinal > limit:
                if rules.get("stop_mode", "hang") == "hang":
                    stand_in.release.wait()
                # Closing without a status line is what a dead server looks like.
                entry["stopped"] = True
                self.close_connection = True
                return
            delay = float(rules.get("delay") or 0)
            if delay:
                time.sleep(delay)

            def column(field):
                return fields.index(field) if field in fields else None

            for rule in rules.get("faults", []):
                i = column(rule.get("field"))
                if i is not None and any(len(r) > i and r[i] == rule.get("equals") for r in rows):
                    entry["fault"] = rule.get("fault", "ValueError: stand-in fault")
                    self.send_body(fault_response(entry["fault"]))
                    entry["answered"] = True
                    return
            messages = []
            for index, row in enumerate(rows):
                for rule in rules.get("messages", []):
                    i = column(rule.get("field"))
                    if i is not None and len(row) > i and row[i] == rule.get("equals"):
                        messages.append({"type": rule.get("type", "error"),
                                         "message": rule.get("message", "stand-in rejected"),
                                         "record": index})
            # Like Odoo, one error rolls the whole batch back: nothing is stored and the
            # answer has no ids. Warnings alone leave the rows stored, with their ids.
            rejected = any(m["type"] == "error" for m in messages)
            ids = []
            if not rejected:
                with stand_in.lock:
                    ids = list(range(stand_in.next_id, stand_in.next_id + len(rows)))
                    stand_in.next_id += len(rows)
            entry["ids"] = ids
            entry["messages"] = messages
            self.send_body(value_response({"ids": False if rejected else ids,
                                           "messages": messages}))
            entry["answered"] = True
        finally:
            entry["t_end"] = time.time()
            with stand_in.lock:
                stand_in.loads_in_flight -= 1
                if entry["answered"]:
                    stand_in.loads_answered += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", help="JSON configuration file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--record", help="write the request record here on exit")
    options = parser.parse_args()
    config = {}
    if options.config:
        with open(options.config, encoding="utf-8") as f:
            config = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    server.stand_in = StandIn(config)
    print(f"listening {server.server_address[1]}", flush=True)
    try:
        # The driver ends us by closing our standard input, so no stand-in outlives it.
        threading.Thread(target=server.serve_forever, daemon=True).start()
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        server.stand_in.release.set()
        server.shutdown()
        if options.record:
            with open(options.record, "w", encoding="utf-8") as f:
                json.dump(server.stand_in.records, f)


if __name__ == "__main__":
    main()
