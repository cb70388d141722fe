#!/bin/sh
# Import and purge as processes, side by side: the program as it stood before (BEFORE), as it
# is (NOW), and the SQL shell doing the same work: `.import` of the same 125 rows into a
# table, and a VACUUM of a table where every other row was deleted. Each figure is the
# median wall time of RUNS runs, the file written anew (outside the timing) before each.
# Usage: sh bench/commands_vs.sh NOW [BEFORE] [RUNS]
set -eu
now=$1 before=${2:-} runs=${3:-21}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
list=$dir/list.csv
. "$(dirname "$0")/full_list.sh"
full_list "$list"
tail -n +2 "$list" >"$dir/rows.csv"
ms() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1e6}'; }
time_runs() {  # time_runs PREPARE COMMAND...
  prep=$1; shift
  n=0
  while [ $n -lt "$runs" ]; do
    rm -f "$dir"/alumno.dat* "$dir"/s.db
    sh -c "$prep"
    t0=$(ms); "$@" >/dev/null 2>&1; t1=$(ms)
    echo $((t1 - t0))
    n=$((n + 1))
  done | median
}
empty="head -c 8250 /dev/zero > $dir/alumno.dat"
for bin in $before $now; do
  [ -n "$bin" ] || continue
  # A full table to purge: made by importing, then every other record deleted by hand
  # (byte 64 of each even slot, the borrado field, set to 0).
  sh -c "$empty"; "$bin" -f "$dir/alumno.dat" import "$list" >/dev/null 2>&1
  python3 - "$dir/alumno.dat" "$dir/full.keep" <<'PY'
import sys
p=sys.argv[1]; b=bytearray(open(p,'rb').read())
for s in range(0,125,2): b[s*66+64]=0
open(sys.argv[2],'wb').write(b)
PY
  imp=$(time_runs "$empty" "$bin" -f "$dir/alumno.dat" import "$list")
  pur=$(time_runs "cp $dir/full.keep $dir/alumno.dat" "$bin" -f "$dir/alumno.dat" purge)
  echo "$bin: import ${imp} ms, purge ${pur} ms"
done
sq="sqlite3 $dir/s.db 'create table a(ci integer primary key, nombre, appat, apmat)'"
imp=$(time_runs "$sq" sqlite3 "$dir/s.db" ".mode csv" ".import $dir/rows.csv a")
sqfull="$sq && sqlite3 $dir/s.db '.mode csv' '.import $dir/rows.csv a' 'delete from a where ci % 2 = 0'"
vac=$(time_runs "$sqfull" sqlite3 "$dir/s.db" "vacuum")
echo "sqlite3: .import ${imp} ms, vacuum ${vac} ms"
