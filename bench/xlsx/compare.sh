#!/usr/bin/env bash
# Times our workbook reading next to openpyxl (read-only mode) and xlsx2csv on one
# generated workbook, with peak RSS, and prints the ratios.
#
#   bench/xlsx/compare.sh [BUILD_DIR] [ROWS]
#
# BUILD_DIR defaults to build-release (cmake --preset release && cmake --build
# build-release --target bench_xlsx make_workbook); ROWS to 1,000,000 (ten columns, shared
# strings). The workbook is written to a temporary directory and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build-release}
rows=${2:-1000000}
python=/usr/bin/python3  # the Debian python carries openpyxl
for tool in "$build/bench/xlsx/bench_xlsx" "$build/bench/xlsx/make_workbook"; do
  [ -x "$tool" ] || { echo "missing $tool: build the release preset first" >&2; exit 1; }
done
"$python" -c 'import openpyxl' || { echo "python3-openpyxl is not installed (scripts/setup)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
book=$work/bench.xlsx
echo "writing $rows rows x 10 columns ..."
"$build/bench/xlsx/make_workbook" "$book" "$rows"
echo "workbook: $(du -h "$book" | cut -f1)"

# measure NAME COMMAND...: runs the command once; prints and records seconds and peak RSS.
declare -A seconds rss
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2> "$work/err" || {
    echo "$name failed:" >&2
    cat "$work/err" >&2
    exit 1
  }
  read -r seconds[$name] rss[$name] < "$work/time"
  printf '%-20s %8.2f s %8d MB   %s\n' "$name" "${seconds[$name]}" $((rss[$name] / 1024)) "$(grep -v 'Detected Headers' "$work/out" | head -1)"
}

measure ours-count "$build/bench/xlsx/bench_xlsx" "$book" count
measure ours-read "$build/bench/xlsx/bench_xlsx" "$book" read
measure openpyxl-count "$python" bench/xlsx/openpyxl_read.py "$book" count
measure openpyxl-read "$python" bench/xlsx/openpyxl_read.py "$book" read
if command -v xlsx2csv > /dev/null; then
  measure xlsx2csv xlsx2csv "$book" /dev/null
else
  echo "xlsx2csv not installed (scripts/setup installs it): skipped"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / b }'; }
echo
echo "count: openpyxl / ours = $(ratio "${seconds[openpyxl-count]}" "${seconds[ours-count]}") faster," \
  "peak RSS $(ratio "${rss[openpyxl-count]}" "${rss[ours-count]}") smaller"
echo "read:  openpyxl / ours = $(ratio "${seconds[openpyxl-read]}" "${seconds[ours-read]}") faster," \
  "peak RSS $(ratio "${rss[openpyxl-read]}" "${rss[ours-read]}") smaller"
if [ -n "${seconds[xlsx2csv]:-}" ]; then
  echo "read:  xlsx2csv / ours = $(ratio "${seconds[xlsx2csv]}" "${seconds[ours-read]}") faster"
fi
