#!/bin/sh
# `export --format=xlsx --output=BOOK` of a full table (125 records) as a process, beside its
# floor (bench/floors/xlsx_floor.c: the same sheet by libxlsxwriter linked directly, synced
# with its folder the same way) and, when given, the program as it stood before (BEFORE).
# The commands run in turn, round after round, BOOK replaced each time; each figure is the
# median wall time of RUNS rounds, and the ratio the median of the rounds' ratios to the
# floor. The floor with --no-sync is the same work without the two fsyncs.
# Usage: sh bench/workbook_vs.sh FLOOR NOW [BEFORE] [RUNS]
set -eu
floor=$1 now=$2 before=${3:-} runs=${4:-41}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
list=$dir/list.csv
. "$(dirname "$0")/full_list.sh"
full_list "$list"
head -c 8250 /dev/zero >"$dir/alumno.dat"
"$now" -f "$dir/alumno.dat" import "$list" >/dev/null 2>&1
ns() { date +%s%N; }
once() {  # once COMMAND...: its wall time in ns
  t0=$(ns); "$@" >/dev/null 2>&1; t1=$(ns)
  echo $((t1 - t0))
}
: >"$dir/times"
n=0
while [ $n -lt "$runs" ]; do
  f=$(once "$floor" "$dir/alumno.dat" "$dir/floor.xlsx")
  a=$(once "$now" -f "$dir/alumno.dat" export --format=xlsx --output="$dir/now.xlsx")
  b=0
  [ -n "$before" ] && b=$(once "$before" -f "$dir/alumno.dat" export --format=xlsx --output="$dir/before.xlsx")
  u=$(once "$floor" "$dir/alumno.dat" "$dir/unsynced.xlsx" --no-sync)
  echo "$f $a $b $u" >>"$dir/times"
  n=$((n + 1))
done
awk -v before="$before" '
  function median(v, k,   i, j, t) {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((k + 1) / 2)]
  }
  { f[NR] = $1; a[NR] = $2; b[NR] = $3; u[NR] = $4
    ra[NR] = $2 / $1; rb[NR] = $3 / $1; ru[NR] = $4 / $1; rbu[NR] = $3 / $4 }
  END {
    k = NR
    printf "xlsx floor (synced): %.2f ms\n", median(f, k) / 1e6
    printf "export --format=xlsx now: %.2f ms, %.2fx the floor\n", median(a, k) / 1e6, median(ra, k)
    if (before != "")
      printf "export --format=xlsx before: %.2f ms, %.2fx the floor, %.2fx the floor without syncs\n", median(b, k) / 1e6, median(rb, k), median(rbu, k)
    printf "xlsx floor without syncs: %.2f ms, %.2fx the synced floor\n", median(u, k) / 1e6, median(ru, k)
  }' "$dir/times"
