#!/usr/bin/env python3
"""The peer a user would otherwise pick: openpyxl in read-only mode, on the first sheet.

    openpyxl_read.py FILE count   the data rows (every row read, as openpyxl must)
    openpyxl_read.py FILE read    every row as a dict keyed by header text (rightmost wins)
"""
import sys

from openpyxl import load_workbook


def main():
    path, mode = sys.argv[1], sys.argv[2]
    book = load_workbook(path, read_only=True, data_only=True)
    sheet = book[book.sheetnames[0]]
    rows = sheet.iter_rows(values_only=True)
    headers = ["" if v is None else str(v) for v in next(rows, ())]
    count = 0
    values = 0
    for row in rows:
        count += 1
        if mode == "read":
            record = {}
            for header, value in zip(headers, row):
                record[header] = value
            values += sum(1 for v in record.values() if v is not None)
    print(f"rows {count} values {values}")


if __name__ == "__main__":
    main()
