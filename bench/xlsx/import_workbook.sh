#!/usr/bin/env bash
# A whole start_import of make_workbook's sheet (every column mapped, batch 1000) against the
# fast stand-in server, answering at once: per run, the wall time, CPU (user + sys) and peak
# RSS from /usr/bin/time -v, the loads the server received and the command's answer. With
# several build folders the builds' runs alternate, so that a change of the machine's load
# falls on both alike.
#
#   bench/xlsx/import_workbook.sh ROWS BUILD_DIR...
#   QV_IMPORT_REPEAT=N   runs each build N times (default 1)
#   QV_WORKBOOK=PATH     the workbook to read (default: one written for ROWS into a
#                        temporary folder, by the first build's make_workbook)
set -euo pipefail

rows=$1
shift
builds=("$@")
repeat=${QV_IMPORT_REPEAT:-1}
for b in "${builds[@]}"; do
  for f in command-runner bench/import/import-stand-in-server bench/xlsx/make_workbook; do
    [ -x "$b/$f" ] || { echo "missing $b/$f: build the release preset first" >&2; exit 1; }
  done
done

# The server is started once; the trap stops it and removes the work folder however the
# script ends.
work=$(mktemp -d)
trap 'if [ -n "${server_pid:-}" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi; rm -rf "$work"' EXIT

book=${QV_WORKBOOK:-}
if [ -z "$book" ]; then
  book=$work/book.xlsx
  "${builds[0]}/bench/xlsx/make_workbook" "$book" "$rows"
fi

"${builds[0]}/bench/import/import-stand-in-server" --load-delay-ms 0 >"$work/server.out" &
server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
url=http://127.0.0.1:$(awk '/^port /{print $2}' "$work/server.out")

mapping='{"id":{"odoo_field":"ref"},"name":{"odoo_field":"name"},"email":{"odoo_field":"email"},
"city":{"odoo_field":"city"},"amount":{"odoo_field":"credit_limit"},"qty":{"odoo_field":"color"},
"joined":{"odoo_field":"date"},"active":{"odoo_field":"active"},"code":{"odoo_field":"zip"},
"note":{"odoo_field":"comment"}}'
printf '{"odooConfig":{"url":"%s","db":"bench","username":"admin","password":"admin"},"filePath":"%s","sheetName":null,"model":"res.partner","mapping":%s,"batchSize":1000}' \
  "$url" "$book" "$(echo "$mapping" | tr -d '\n')" >"$work/args.json"

for ((i = 1; i <= repeat; i++)); do
  for b in "${builds[@]}"; do
    curl -s -X POST -d '' "$url/reset" >/dev/null
    /usr/bin/time -v -o "$work/time.txt" "$b/command-runner" start_import <"$work/args.json" >"$work/out.txt" 2>/dev/null
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/{n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time/{u=$2} /System time/{s=$2} END{printf "%.2f", u+s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/{printf "%.1f", $2/1024}' "$work/time.txt")
    answer=$(tail -n 1 "$work/out.txt" | cut -c1-60)
    printf '%-28s %9s rows  wall %6.2f s  cpu %6.2f s  peak RSS %6.1f MB  server: %s  %s\n' \
      "$b" "$rows" "$wall" "$cpu" "$rss" "$(curl -s "$url/stats")" "$answer"
  done
done
