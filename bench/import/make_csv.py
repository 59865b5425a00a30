#!/usr/bin/env python3
"""Writes the import benchmark's CSV file: ROWS data rows of ten columns, one of which
(Product) names one of 1,000 lookup records "Product {i}" of the stand-in server.

    make_csv.py PATH [ROWS]
"""

import csv
import sys


def main():
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["Ref", "Name", "Email", "Phone", "Street", "City", "Zip", "Country", "Product", "Note"])
        for i in range(rows):
            out.writerow([
                f"R{i:07d}",
                f"Customer {i}",
                f"customer{i}@example.com",
                f"+62 21 {i % 10_000_000:07d}",
                f"Jalan Merdeka {i % 500}",
                ("Jakarta", "Bandung", "Surabaya", "Medan")[i % 4],
                f"{10000 + i % 90000}",
                "Indonesia",
                f"Product {i % 1000}",
                "a, \"quoted\" note" if i % 10 == 0 else "",
            ])


if __name__ == "__main__":
    main()
