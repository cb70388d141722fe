#!/bin/sh
# A class list kept as a workbook, imported: `import clase.xlsx` beside the floor that reads
# the same sheet with libzip and expat (floors/sheet_floor.c), beside csvkit's in2csv piped
# into `import -`, and beside the same list as CSV. 125 students written by openpyxl
# (Debian's python3-openpyxl, for /usr/bin/python3) under a title row, CIs as numbers. Each
# figure is the median wall time of RUNS whole processes, in ms, and the largest resident
# set of one run in KiB (GNU time, when /usr/bin/time is there); the dry runs read and check
# the list against an empty table and write nothing, the imports store it into an empty
# file, made anew (outside the timing) before each run.
# Usage: sh bench/import_workbook_vs.sh ALUMNOS SHEET_FLOOR [RUNS]
set -eu
bin=$1 floor=$2 runs=${3:-31}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir" <<'PY'
import sys, openpyxl
d = sys.argv[1]
book = openpyxl.Workbook()
sheet = book.active
sheet.append(["Lista del curso"])
sheet.append(["CI", "Nombre", "Apellido paterno", "Apellido materno"])
rows = [[127 if i == 0 else i, "Nombre%d" % i, "Paterno%d" % i, "Materno%d" % i] for i in range(125)]
for r in rows:
    sheet.append(r)
book.save(d + "/clase.xlsx")
with open(d + "/clase.csv", "w") as f:
    f.write("ci,nombre,appat,apmat\n")
    for r in rows:
        f.write(",".join(str(x) for x in r) + "\n")
PY
ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1e6}'; }
time_runs() {  # time_runs PREPARE COMMAND (a shell command line)
  n=0
  while [ $n -lt "$runs" ]; do
    rm -f "$dir"/alumno.dat*
    sh -c "$1"
    t0=$(ns); sh -c "$2" >/dev/null 2>&1; t1=$(ns)
    echo $((t1 - t0))
    n=$((n + 1))
  done | median
}
peak() {  # peak COMMAND: the largest resident set of its processes, in KiB
  if [ -x /usr/bin/time ]; then
    rm -f "$dir"/alumno.dat*
    /usr/bin/time -f %M -o "$dir/peak" sh -c "$1" >/dev/null 2>&1 || true
    cat "$dir/peak"
  else
    echo "-"
  fi
}
empty="head -c 8250 /dev/zero > $dir/alumno.dat"
cd "$dir"
show() {  # show NAME PREPARE COMMAND
  echo "$1: $(time_runs "$2" "$3") ms, peak $(peak "$3") KiB"
}
# Each must read all 125 students first.
"$bin" -f "$dir/x.dat" import --dry-run clase.xlsx 2>&1 | grep -q "se agregarian 125," ||
  { echo "import_workbook_vs.sh: import does not read the workbook" >&2; exit 1; }
show "sheet_floor clase.xlsx" ":" "$floor clase.xlsx"
show "import --dry-run clase.xlsx" ":" "$bin import --dry-run clase.xlsx"
if command -v in2csv >/dev/null; then
  # in2csv takes the first row for the header: the title row is skipped by hand.
  show "in2csv --skip-lines 1 clase.xlsx | import --dry-run -" ":" \
    "in2csv --skip-lines 1 clase.xlsx | $bin import --dry-run -"
fi
show "import --dry-run clase.csv" ":" "$bin import --dry-run clase.csv"
show "import clase.xlsx (stored)" "$empty" "$bin import clase.xlsx"
show "import clase.csv (stored)" "$empty" "$bin import clase.csv"
