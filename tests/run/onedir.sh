# One run per working directory: a second run started while a run holds the directory is refused
# at once with the reason, and leaves the first run's log and records as they are; a run killed
# with kill -9 leaves no lock behind, so the next run starts.
source "$(dirname "$0")/lib.sh"
procs=$1

records() {
  local n
  n=$(grep -cxF "***** Simulation Update ******" "$1" 2> /dev/null)
  echo "${n:-0}"
}

enter_new_case
box_mesh
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
printf 'Intervals = 1000000\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_deck

# The first run, on a schedule far too long to finish.
"$mpiexec" -n "$procs" "$plexa" > first.out 2> first.err &
first=$!
for _ in $(seq 600); do
  (($(records charge.out) >= 3)) && break
  kill -0 "$first" 2> /dev/null || break
  sleep 0.05
done
(($(records charge.out) >= 3)) || fail "the first run wrote no records"

# The second run, in the same directory: refused before it opens any file.
timeout 60 "$mpiexec" -n "$procs" "$plexa" > second.out 2> second.err
status=$?
((status != 0 && status != 124)) || fail "the second run ended with status $status"
expect_text second.err "Another run of Plexa (process "
expect_text second.err "is using this directory: plexa.lock is locked"
grep -qF "PROCESS INFORMATION" charge.out || fail "the second run emptied the first run's log"
grep -qF "Another run" charge.out && fail "the second run wrote into the first run's log"
kill -0 "$first" 2> /dev/null || fail "the first run stopped when the second was refused"
before=$(records femCHARGE_results.dat)
sleep 0.5
(($(records femCHARGE_results.dat) > before)) || fail "the first run's records stopped growing"

# The first run killed with kill -9 (every rank): its lock goes with it.
stop_run "$first"
sed -i 's/^Intervals = 1000000$/Intervals = 2/' charge.call
timeout 60 "$mpiexec" -n "$procs" "$plexa" > third.out 2> third.err
status=$?
((status == 0)) || fail "the run after the kill ended with status $status: $(head -c 300 third.err)"
expect_line charge.out "FEM Solver Exiting Correctly"
finish
