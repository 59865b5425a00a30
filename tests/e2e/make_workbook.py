#!/usr/bin/env python3
"""Writes an XLSX workbook with openpyxl, an XLSX writer independent of the program.

Reads from standard input a JSON object {"path": ..., "sheets": [{"name": ..., "rows": [[...], ...]}]}
and writes the sheets in that order, each row a list of cell values.
"""
import json
import sys

from openpyxl import Workbook


def main():
    layout = json.load(sys.stdin)
    book = Workbook()
    book.remove(book.active)
    for sheet in layout["sheets"]:
        ws = book.create_sheet(sheet["name"])
        for row in sheet["rows"]:
            ws.append(row)
    book.save(layout["path"])


if __name__ == "__main__":
    main()
