# The deck checks of the set-up: a deck that the checks refuse ends the run after their reasons,
# the three closing lines and the failure banner, with a non-zero status; a deck holding the
# particle, output and motion keys runs through.
source "$(dirname "$0")/lib.sh"
procs=$1
# The mesh tool is built beside its sources in the build tree.
boxmesh=$(dirname "$plexa")/../src/mesh/tools/plexa-boxmesh

global_sim() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
}
schedule='Intervals = 2\nSizes = 1e-9\nOutput = 1\n'

# expect_refused REASON...: the run stopped on the deck checks with these reason lines.
expect_refused() {
  local status=$1
  shift
  ((status != 0)) || fail "a refused deck exited with status 0"
  for line in "$@" "femCharge::BasicChecks()" "The basic femCharge checks failed." \
    "Please make sure charge.call is compatible with the simulation files." "Exit Failure"; do
    expect_line charge.out "$line"
  done
  for out in charge.out stdout.txt; do
    expect_line "$out" "femCharge Files Quality Checks Failed"
    expect_line "$out" "Exiting..."
  done
  grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "a refused run reported success"
}

# A generated box mesh whose six sides are boundaries 1 to 6, and a deck that defines five.
enter_new_case
global_sim
"$boxmesh" --kind tet --cells 2 1 1 --out . > /dev/null || fail "plexa-boxmesh failed"
{
  printf "$schedule"
  for b in 1 2 3 4 5; do echo "Boundary $b = 0"; done
  printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
} > charge.call
run_plexa
expect_refused $? "There are less boundaries in charge.call than what is referenced in charge.bnd:" \
  "6 5"
grep -A1 -xF "There are less boundaries in charge.call than what is referenced in charge.bnd:" \
  charge.out | tail -1 | grep -qxF "6 5" || fail "the counts do not follow the message"
grep -B1 -xF "There are less boundaries in charge.call than what is referenced in charge.bnd:" \
  charge.out | head -1 | grep -qxF "femCharge::BasicChecks()" || fail "another check failed first"

# The same mesh with all six boundaries passes the checks.
echo "Boundary 6 = 0" >> charge.call
run_plexa
status=$?
((status == 0)) || fail "a deck matching the mesh exited with status $status"
expect_line charge.out "FEM Solver Exiting Correctly"
expect_line charge.out "femCharge::fillBoundary()"

# A particle source without the particle model.
enter_new_case
global_sim
printf "${schedule}Source 1 = PIC_Source 1\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n" > charge.call
box_mesh
for b in 1 2 3 4 5 6; do echo "Boundary $b = 0" >> charge.call; done
run_plexa
expect_refused $? "PIC_Source is listed in charge.call, but PIC is set to FALSE in globalSim.dat"

# A boundary data file that does not open: the pass goes on, the checks stop the run.
enter_new_case
global_sim
printf "${schedule}Boundary 1 = gone.dat\n" > charge.call
run_plexa
expect_refused $? "Error opening boundary data file: gone.dat" \
  "The initial parsing of mesh files was unable to complete correctly." \
  "Required mesh files may be missing or have an unexpected naming convention."

# An HDF5 deflate level HDF5 does not accept.
enter_new_case
global_sim
printf "${schedule}HDF5 = 12\n" > charge.call
run_plexa
expect_refused $? "HDF5 deflate level 12 is outside 0 to 9 (charge.call line 4)"

# The particle, output and motion keys read, and the run goes on.
enter_new_case
global_sim
printf '0 1 1 1\n1e-9 1.01 1 1\n' > motion.dat
printf "${schedule}PIC_Isotropy = 2 PIC_Smoothing = True\nRoughSurface 1 = 2.5 1.5\n" > charge.call
printf 'HDF5Parallel = 4\nMesh_Motion = motion.dat\nAsymptotic Initial Potentials = True\n' \
  >> charge.call
box_mesh
box_deck
run_plexa
status=$?
((status == 0)) || fail "a run with the tail keys exited with status $status"
for line in "PIC Isotropy Set 0.999" "PIC Smoothing is On" "Roughing Surface 1 2.5 1.5" \
  "Mesh Motion is Turned On" "Asymptotic Initial Potentials" "femCharge::BasicChecks()" \
  "FEM Solver Exiting Correctly"; do
  expect_line charge.out "$line"
done

finish
