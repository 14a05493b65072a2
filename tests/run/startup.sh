# Start-up in an empty working directory: the log holds the process information and the banner,
# and only the root writes it.
source "$(dirname "$0")/lib.sh"
procs=$1

enter_new_case
run_plexa
status=$?

log=charge.out
[[ -f $log ]] || { fail "no charge.out"; finish; }
frame='*************************************'
expect_line $log "PROCESS INFORMATION"
expect_line $log "Process 0 out of $procs"
# How the processes wait, once (the tests run with the default waits or PLEXA_MPI_WAIT=yield).
(($(grep -c "^MPI waits: " $log) == 1)) || fail "the way the processes wait is not logged once"
# The other processes' lines never reach the root's log.
if ((procs > 1)); then
  grep -q "^Process 1 out of" $log && fail "a non-root process wrote to charge.out"
fi
expect_text $log "Main Host Computer: "
expect_line $log "With Processes ID's:"
expect_line $log "$(seq -s ' ' 0 $((procs - 1))) "
expect_line $log "$frame"
grep -qE '^Plexa: Compiled on [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} at [0-9:]{8}$' $log ||
  fail "no banner line"
grep -B1 -A1 '^Plexa: Compiled on' $log | grep -c -xF "$frame" | grep -qx 2 ||
  fail "the banner is not framed"
# A lone process writes no main-host failure.
grep -q "Not enough processes" $log && fail "main-host failure reported"
echo "exit status $status"
finish
