#!/usr/bin/env python3
"""Writes a CSV file shaped like a product or partner export: a header and ROWS rows of
ten columns, some of them quoted and holding separators, doubled quotes and line breaks,
with a little non-ASCII text. The same seed gives the same file.

usage: make_csv.py OUTPUT [ROWS]      (ROWS defaults to 1,000,000, about 150 MB)
"""

import random
import sys

HEADER = ["id", "name", "email", "city", "amount", "date", "code", "note", "active", "description"]
FIRST = ["Budi", "Siti", "Agus", "Dewi", "Rina", "Joko", "Ayu", "Hendra", "Putri", "Andr\u00e9"]
LAST = ["Santoso", "Wijaya", "Halim", "Kusuma", "Pratama", "Saputra", "Lestari", "M\u00fcller"]
CITIES = ["Jakarta", "Surabaya", "Bandung", "Medan", "Semarang", "Makassar", "Denpasar", "Yogyakarta"]
WORDS = ["kabel", "baut", "lampu", "pipa", "cat", "semen", "kayu", "besi", "kaca", "keramik", "sekrup"]


def quoted(text: str) -> str:
    return '"' + text.replace('"', '""') + '"'


def row(rng: random.Random, i: int) -> str:
    first, last = rng.choice(FIRST), rng.choice(LAST)
    note = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6)))
    kind = rng.random()
    if kind < 0.10:
        note = quoted(note + ",\n" + rng.choice(WORDS) + " \u20ac" + str(rng.randint(1, 99)))
    elif kind < 0.20:
        note = quoted(note + ', ukuran "besar"')
    description = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 9)))
    if rng.random() < 0.3:
        description = quoted(description + ", " + rng.choice(WORDS) + ", " + rng.choice(WORDS))
    fields = [
        str(i),
        first + " " + last,
        (first + "." + last).lower() + "@example.co.id",
        rng.choice(CITIES),
        "%d.%02d" % (rng.randint(1, 99999), rng.randint(0, 99)),
        "2024-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
        "PRD-%06d" % rng.randint(0, 999999),
        note,
        rng.choice(["true", "false"]),
        description,
    ]
    return ",".join(fields)


def main() -> None:
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rows = int(sys.argv[2]) if len(sys.argv) == 3 else 1_000_000
    rng = random.Random(42)
    with open(sys.argv[1], "w", encoding="utf-8", newline="") as out:
        out.write(",".join(HEADER) + "\r\n")
        batch = []
        for i in range(1, rows + 1):
            batch.append(row(rng, i))
            if len(batch) == 10_000:
                out.write("\r\n".join(batch) + "\r\n")
                batch.clear()
        if batch:
            out.write("\r\n".join(batch) + "\r\n")


if __name__ == "__main__":
    main()
