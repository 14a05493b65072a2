#!/usr/bin/env bash
# An inconsistent boundary, or a model without a World, ends every process of the job with status
# 1 after the message naming the fault; a consistent one is built on every process. Arguments: the
# test program, mpiexec.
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

"$mpiexec" -n 2 "$program" valid > out.txt 2>&1
status=$?
[[ $status -eq 0 ]] || fail "a valid boundary ended the job with status $status"
[[ $(count 'boundary built') -eq 2 ]] || fail "both processes should have built the boundary"

"$mpiexec" -n 2 "$program" one-face > out.txt 2>&1
status=$?
[[ $status -eq 1 ]] || fail "a periodic axis with one face ended the job with status $status, not 1"
[[ $(count 'ERROR: Both minus and plus planes must be set for periodic boundaries.') -ge 1 ]] ||
  fail "the fault is not named"
grep -q 'boundary built' out.txt && fail "a process went on after the fault"

"$mpiexec" -n 2 "$program" no-world > out.txt 2>&1
status=$?
[[ $status -eq 1 ]] || fail "a model without a World ended the job with status $status, not 1"
[[ $(count 'has no logical volume "World"') -ge 1 ]] || fail "the missing World is not named"
grep -q 'boundary built' out.txt && fail "a process went on without a World"
echo "1 passed, 0 failed"
