#!/usr/bin/env bash
# The whole import, side by side in one run: command-runner start_import (batch 1000)
# against the plain Python stdlib importer, both sending the same generated CSV file to the
# same fast stand-in server; once with immediate answers and once with every load answered
# after 50 ms, for each file size. Reports wall time, client CPU (user + sys) and peak RSS
# from /usr/bin/time -v, the server's own CPU (so it is seen not to be the bottleneck), the
# ratios, and at the end one line per size and delay with the medians of the repeats.
#
#   bench/import/compare.sh [BUILD_DIR] [ROWS...]   (default: build-release, 100000 1000000)
#   QV_IMPORT_REPEAT=N     runs each pair N times, the two importers alternating (default 1)
#   QV_IMPORT_DELAYS="0"   the load delays in ms (default "0 50")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-release}
shift || true
sizes=${*:-100000 1000000}
repeat=${QV_IMPORT_REPEAT:-1}
delays=${QV_IMPORT_DELAYS:-0 50}
runner=$build/command-runner
server_bin=$build/bench/import/import-stand-in-server
python=/usr/bin/python3
batch=1000
for f in "$runner" "$server_bin"; do
  [ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

csv=$work/import.csv

mapping='{"Ref":{"odoo_field":"ref"},"Name":{"odoo_field":"name"},"Email":{"odoo_field":"email"},
"Phone":{"odoo_field":"phone"},"Street":{"odoo_field":"street"},"City":{"odoo_field":"city"},
"Zip":{"odoo_field":"zip"},"Country":{"odoo_field":"country"},"Note":{"odoo_field":"comment"},
"Product":{"odoo_field":"product_id","lookup":{"model":"product.product","key_field":"name"}}}'
mapping=$(echo "$mapping" | tr -d '\n')

start_server() {
  "$server_bin" --load-delay-ms "$1" >"$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do grep -q '^port ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
  port=$(awk '/^port /{print $2}' "$work/server.out")
  url=http://127.0.0.1:$port
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=; }
server_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
tick=$(getconf CLK_TCK)

# run LABEL COMMAND... : one client run; sets wall, cpu, rss, server_cpu, sent
run() {
  local label=$1; shift
  curl -s -X POST -d '' "$url/reset" >/dev/null
  local before; before=$(server_ticks)
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt"
  local after; after=$(server_ticks)
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/{n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time/{u=$2} /System time/{s=$2} END{printf "%.2f", u+s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/{printf "%.1f", $2/1024}' "$work/time.txt")
  server_cpu=$(awk -v a="$after" -v b="$before" -v t="$tick" 'BEGIN{printf "%.2f", (a-b)/t}')
  sent=$(curl -s "$url/stats")
  printf '%-26s wall %7.2f s  cpu %7.2f s  peak RSS %7.1f MB  server cpu %6.2f s  (%s)\n' \
    "$label" "$wall" "$cpu" "$rss" "$server_cpu" "$(echo $sent)"
}

median() { sort -g | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

summary=
compare() {
  local delay=$1
  echo
  echo "== $rows rows, load answered after ${delay} ms =="
  start_server "$delay"
  printf '{"odooConfig":{"url":"%s","db":"bench","username":"admin","password":"admin"},"filePath":"%s","sheetName":"CSV Data","model":"res.partner","mapping":%s,"batchSize":%d}' \
    "$url" "$csv" "$mapping" "$batch" >"$work/args.json"
  : >"$work/engine.txt"
  : >"$work/python.txt"
  for _ in $(seq "$repeat"); do
    run "command-runner" sh -c "'$runner' start_import < '$work/args.json'"
    tail -n 1 "$work/out.txt" | grep -q '^resolve null$' || { echo "command-runner did not resolve" >&2; tail -n 2 "$work/out.txt" >&2; exit 1; }
    echo "$wall $cpu $rss" >>"$work/engine.txt"
    run "python stdlib importer" "$python" "$here/python_importer.py" "$url" bench admin admin "$csv" res.partner "$mapping" "$batch"
    echo "$wall $cpu $rss" >>"$work/python.txt"
  done
  stop_server
  local e_wall e_cpu e_rss p_wall p_cpu p_rss
  e_wall=$(awk '{print $1}' "$work/engine.txt" | median); e_cpu=$(awk '{print $2}' "$work/engine.txt" | median)
  e_rss=$(awk '{print $3}' "$work/engine.txt" | median)
  p_wall=$(awk '{print $1}' "$work/python.txt" | median); p_cpu=$(awk '{print $2}' "$work/python.txt" | median)
  p_rss=$(awk '{print $3}' "$work/python.txt" | median)
  awk -v ew="$e_wall" -v ec="$e_cpu" -v er="$e_rss" -v pw="$p_wall" -v pc="$p_cpu" -v pr="$p_rss" \
    'BEGIN{printf "ratios python/engine: wall %.1fx  cpu %.1fx  peak RSS %.1fx\n", pw/ew, pc/ec, pr/er}'
  if [ "$delay" -gt 0 ]; then
    awk -v ew="$e_wall" -v d="$delay" -v r="$rows" -v b="$batch" \
      'BEGIN{f=(r/b)/3*d/1000; printf "floor (batches / 3 x %d ms) %.2f s; engine wall / floor %.3f\n", d, f, ew/f}'
  fi
  summary+=$(awk -v r="$rows" -v d="$delay" -v ew="$e_wall" -v ec="$e_cpu" -v er="$e_rss" -v pw="$p_wall" \
    -v pc="$p_cpu" -v pr="$p_rss" 'BEGIN{printf "%9d %5d ms | %6.2f s %7.2f s %6.1f MB | %6.2f s %7.2f s %6.1f MB | %5.1fx\n",
      r, d, ec, ew, er, pc, pw, pr, pc/ec}')$'\n'
}

for rows in $sizes; do
  "$python" "$here/make_csv.py" "$csv" "$rows"
  echo
  echo "file: $rows rows x 10 columns, $(($(stat -c %s "$csv") / 1048576)) MiB"
  for delay in $delays; do compare "$delay"; done
done

echo
echo "== medians of $repeat run(s) each: engine (cpu, wall, peak RSS) | python (cpu, wall, peak RSS) | python cpu / engine cpu =="
printf '%s' "$summary"
