#!/usr/bin/env bash
# The CSV reader next to the floor and the peer, in one run, on one generated file
# (1,000,000 rows x 10 columns, about 160 MB, some quoted fields with commas, doubled
# quotes and line breaks):
#   cat FILE > /dev/null                      reading the file at all
#   python3's csv module, every row           what a user would otherwise reach for
#   bench_csv_read FILE count                 our record count (count_file_rows)
#   bench_csv_read FILE read                  our full read: every record built and checked
# Each runs several times from a warm page cache, the four taking turns; the best wall
# time (process start included), the peak RSS and the ratios are printed.
#
# usage: bench/csv/compare.sh [BUILD_DIR] [RUNS]     (defaults: build-release, 5)
# BUILD_DIR must hold bench/csv/bench_csv_read, e.g. after
#   cmake --preset release && cmake --build --preset release --target bench_csv_read
# The file is written once to $QV_CSV_BENCH_DIR (default /tmp/qv-bench-csv), never into the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
runs=${2:-5}
dir=${QV_CSV_BENCH_DIR:-/tmp/qv-bench-csv}
file=$dir/rows.csv
tool=$build/bench/csv/bench_csv_read

if [ ! -x "$tool" ]; then
  echo "missing $tool; build it with: cmake --preset release && cmake --build --preset release --target bench_csv_read" >&2
  exit 1
fi
mkdir -p "$dir"
[ -f "$file" ] || python3 bench/csv/make_csv.py "$file"

python3 - "$file" "$tool" "$runs" <<'PY'
import os, subprocess, sys, time

path, tool, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
size = os.path.getsize(path)

python_rows = r'''
import csv, sys
rows = 0
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    reader = csv.reader(f)
    next(reader, None)
    for row in reader:
        rows += 1
print(f"records={rows}")
'''

commands = [
    ("cat FILE > /dev/null", ["cat", path]),
    ("python3 csv, every row", [sys.executable, "-c", python_rows, path]),
    ("ours: count_remaining", [tool, path, "count"]),
    ("ours: next, every record", [tool, path, "read"]),
]

def run_once(argv, keep_output):
    # /usr/bin/time reports the peak RSS of the command alone; the wall time is taken here.
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "rss_kb=%M", *argv], check=True, stderr=subprocess.PIPE,
                          stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    rss_kb = int(done.stderr.decode().rsplit("rss_kb=", 1)[1])
    return seconds, rss_kb / 1024, done.stdout.decode() if keep_output else ""

subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
# Round by round, each command once per round, so that a passing load on the machine
# weighs on all of them alike; each keeps its best round.
results = {label: (None, 0.0, "") for label, _ in commands}
for _ in range(runs):
    for label, argv in commands:
        seconds, peak, out = run_once(argv, keep_output=argv[0] != "cat")
        best, rss, records = results[label]
        records = next((w.split("=")[1] for w in out.split() if w.startswith("records=")), records)
        results[label] = (seconds if best is None else min(best, seconds), max(rss, peak), records)

print(f"file: {path}, {size / 1e6:.1f} MB; best of {runs} runs, warm page cache")
print(f"{'':28} {'seconds':>8} {'MB/s':>8} {'peak RSS MB':>12} {'records':>9}")
for label, (best, rss, records) in results.items():
    print(f"{label:28} {best:8.3f} {size / 1e6 / best:8.0f} {rss:12.1f} {records:>9}")

cat = results["cat FILE > /dev/null"][0]
peer = results["python3 csv, every row"][0]
count = results["ours: count_remaining"][0]
read = results["ours: next, every record"][0]
print(f"count / cat = {count / cat:.1f}x    read / cat = {read / cat:.1f}x    "
      f"python / read = {peer / read:.1f}x    python / count = {peer / count:.1f}x")
counts = {r[2] for label, r in results.items() if r[2]}
if len(counts) != 1:
    sys.exit(f"record counts differ: {counts}")
PY
