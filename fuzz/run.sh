#!/bin/sh
# Runs every fuzz target for a while over a copy of its seed corpus.
#   fuzz/run.sh BUILD_DIR SECONDS
# The copies, the inputs found and any crash reproducer stay under BUILD_DIR; the seed
# corpus in the repository is only read. Fails if any target fails.
set -u
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets="ci_reader keys render studentfile import sheet"

rm -rf "$build/fuzz-run"
pids=""
for t in $targets; do
  work="$build/fuzz-run/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/corpus/$t/"* "$work/corpus/"
  # The student file target takes whole files: let its inputs grow past 8,250 bytes.
  max_len=4096
  [ "$t" = studentfile ] && max_len=9000
  # The sheet target takes whole workbooks too.
  [ "$t" = sheet ] && max_len=16384
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/log" 2>&1 &
  pids="$pids $!"
done

status=0
i=0
for t in $targets; do
  i=$((i + 1))
  pid=$(echo $pids | cut -d' ' -f$i)
  work="$build/fuzz-run/$t"
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$')
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds}s"
  else
    status=1
    echo "fuzz $t: FAILED (log: $work/log)"
    grep -E '(fuzz:|ERROR|SUMMARY|Test unit written)' "$work/log" | head -20
  fi
done
exit $status
