# A whole run with the models not yet built standing in: the set-up, the time loop and the
# shutdown in their order, a refused schedule, and a surface-charging run without the field solver.
source "$(dirname "$0")/lib.sh"
procs=$1

global_sim() {
  printf '%s\nSurface %s 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "$1" "$2" > globalSim.dat
}

# A normal field-solver run with trace lines.
enter_new_case
global_sim "FEM TRUE VERBOSE=1" FALSE
printf 'Intervals = 4 2 3\nSizes = 1e-9 1e-9 1e-9\nOutput = 2 1 3\n' > charge.call
echo "old" > ChargeIntegral.dat
box_mesh
box_deck
run_plexa
status=$?
((status == 0)) || fail "a normal run exited with status $status"
for out in charge.out stdout.txt; do
  expect_line "$out" "FEM Solver Exiting Correctly"
  grep -qE '^Finished\.\.\.total time is [0-9.e+-]+ seconds $' "$out" \
    || fail "$out has no final time line"
done
count=$(grep -cxF "FEM Solver Exiting Correctly" stdout.txt)
[[ $count == 1 ]] || fail "the closing line was printed $count times"
# The volume summary leaves the log in scientific notation.
grep -qxE "Total PIC Time 0(\.0+e\+00)?" charge.out || fail "charge.out has no zero PIC time line"
# The trace lines, in order.
grep -E '^(Main Test|SubTest|Rate Processing Test)' charge.out > trace.txt
expected=("Main Test A101" "SubTest AB101" "SubTest AB105" "SubTest AB118" "Main Test A102"
  "Main Test B101" "Main Test B103" "Main Test B104" "Main Test B108"
  "Rate Processing Test G101" "Main Test B114" "Main Test B119")
at=0
while IFS= read -r line; do
  ((at < ${#expected[@]})) && [[ $line == "${expected[$at]}" ]] && at=$((at + 1))
done < trace.txt
((at == ${#expected[@]})) || fail "trace line '${expected[$at]}' missing or out of order"
# The result files of the set-up, emptied of any earlier run, then one record per output step:
# steps 1 and 3 of the first interval, both of the second, the first of the third and the last.
for f in JxIntegralIn.dat TransportIntegral.dat ChargeIntegral.dat; do
  [[ -f $f && $(wc -l < "$f") == 7 ]] || fail "$f is missing or has not a head and six records"
  grep -qx old "$f" && fail "$f kept an earlier run's line"
done
[[ $(grep -c "^Current time: " femCHARGE_results.dat) == 6 ]] \
  || fail "femCHARGE_results.dat has not six records"
[[ -f sourceCharge_results.dat && ! -s sourceCharge_results.dat ]] \
  || fail "sourceCharge_results.dat is missing or not empty"
[[ -e radCHARGE_results.dat ]] && fail "radCHARGE_results.dat opened without radiation transport"

# A schedule with an output period of 0 is refused before the loop.
enter_new_case
global_sim "FEM TRUE" FALSE
printf 'Intervals = 4\nSizes = 1e-9\nOutput = 0\n' > charge.call
run_plexa
status=$?
((status != 0)) || fail "a refused schedule exited with status 0"
for out in charge.out stdout.txt; do
  expect_line "$out" "charge.call Schedule Check Failed"
  expect_line "$out" "Exiting..."
done
grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "a refused run reported success"
[[ -e ChargeIntegral.dat ]] && fail "a refused run opened result files"
grep -qE '^(Main Test|SubTest)' charge.out && fail "trace lines without VERBOSE=1"

# Surface charging without the field solver and without any surface deck: its set-up refuses the
# run, which opens no field-solver result file.
enter_new_case
global_sim "FEM FALSE" TRUE
run_plexa
status=$?
((status != 0)) || fail "a surface-charging run without surface decks exited with status 0"
grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "FEM closing line without the field solver"
grep -qxF "Surface Charging Exiting Correctly" charge.out && fail "a refused surface run closed normally"
[[ -e ChargeIntegral.dat ]] && fail "result files opened without the field solver"

finish
