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

"$mpiexec" -n 2 "$program" > out.txt 2>&1
status=$?
[[ $status -eq 0 ]] || fail "without the signal the job ended with status $status"
[[ $(grep -c 'ran on' out.txt) -eq 2 ]] || fail "both processes should have run on"
grep -q 'RECEIVED AN EXIT CODE' out.txt && fail "exit lines without a signal"

"$mpiexec" -n 2 "$program" exit > out.txt 2>&1
status=$?
[[ $status -eq 1 ]] || fail "with the signal the job ended with status $status, not 1"
[[ $(grep -cx 'RECEIVED AN EXIT CODE FROM EM SIMULATION' out.txt) -eq 2 ]] ||
  fail "each process logs the exit line"
[[ $(grep -cx 'LEAVING THE PROGRAM' out.txt) -eq 2 ]] || fail "each process logs the leaving line"
grep -q 'ran on' out.txt && fail "a process ran on after the signal"
[[ -f az94lgg2y_EMexit.txt ]] || fail "the signal file is neither read nor removed"
echo "1 passed, 0 failed"
