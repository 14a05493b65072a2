#!/usr/bin/env bash
# The partner simulation's exit signal ends every process of the job with status 1, each having
# logged why; without it the run goes on. Arguments: the test program, mpiexec.
set -u
program=$1
mpiexec=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; echo "--- output:"; cat out.txt; exit 1; }
# The processes share one output stream and the launcher may splice one process's text into
# another's line, so count occurrences, not whole lines.
count() { grep -o -- "$1" out.txt | wc -l; }

"$mpiexec" -n 2 "$program" > out.txt 2>&1
status=$?
[[ $status -eq 0 ]] || fail "without the signal the job ended with status $status"
[[ $(count 'ran on') -eq 2 ]] || fail "both processes should have run on"
grep -q 'RECEIVED AN EXIT CODE' out.txt && fail "exit lines without a signal"

"$mpiexec" -n 2 "$program" exit > out.txt 2>&1
status=$?
[[ $status -eq 1 ]] || fail "with the signal the job ended with status $status, not 1"
[[ $(count 'RECEIVED AN EXIT CODE FROM EM SIMULATION') -eq 2 ]] ||
  fail "each process logs the exit line"
[[ $(count 'LEAVING THE PROGRAM') -eq 2 ]] || fail "each process logs the leaving line"
grep -q 'ran on' out.txt && fail "a process ran on after the signal"
[[ -f az94lgg2y_EMexit.txt ]] || fail "the signal file is neither read nor removed"
echo "1 passed, 0 failed"
