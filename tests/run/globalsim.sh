# globalSim.dat at start-up: without it the run logs why and fails; with "FEM TRUE" on line 1 the
# field solver is switched on and the run ends normally after start-up.
source "$(dirname "$0")/lib.sh"
procs=$1

enter_new_case
run_plexa
status=$?
((status != 0)) || fail "a run without globalSim.dat exited with status 0"
for line in "Error opening globalSim.dat" "globalSim.dat is required to run Plexa" "Exiting..."; do
  expect_line charge.out "$line"
  expect_line stdout.txt "$line"
done
# Only the root reports it.
count=$(grep -cxF "Error opening globalSim.dat" stdout.txt)
[[ $count == 1 ]] || fail "the missing globalSim.dat was reported $count times"

enter_new_case
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
printf 'Intervals = 10\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_mesh
box_deck
run_plexa
status=$?
((status == 0)) || fail "a run with globalSim.dat exited with status $status"
expect_line charge.out "femCharge is True"
grep -q "Error opening" charge.out && fail "unexpected error in charge.out"
echo "exit status $status"
finish
