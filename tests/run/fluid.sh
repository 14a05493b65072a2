# A field-solver run with the fluid model on a small box: the fluid set-up and its cycles on the
# fluid clock, the fluid charge handed to the field solver, the same with a process off the main
# host (three processes), and a refused fluid deck.
source "$(dirname "$0")/lib.sh"
procs=$1

global_sim() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'Neighbor none\nESD FALSE\nModels fluid TRUE\n' >> globalSim.dat
}

# One charged component at rest, 1 eV and 1e12 m^-3, as a "Fluid_Source" of the box's volume.
fluid_deck() {
  printf 'Intervals = 3\nSizes = 1000\nOutput = 1\n' > charge.call
  box_deck
  sed -i 's/^Body 1 = 1 1$/Body 1 = 1 1 2/' charge.call
  cat >> charge.call << 'DECK'
Source 2 = Fluid_Source
FluidComps = 1
1 Fluid_Particle_Mass = 1.6726e-27
1 Fluid_Particle_Charge = 1
InitTemp 1 = 11604.5
InitDens 1 = 1.6726e-15
InitVx 1 = 0
InitVy 1 = 0
InitVz 1 = 0
1 Fluid_Body 1 = 1 1 1 1 1
1 Fluid Material 1 = 1e-5 1e-6
FluidInter = 2
FluidStep = 1200
FluidOut = 1
DECK
}

enter_new_case
global_sim
box_mesh
fluid_deck
run_plexa
status=$?
((status == 0)) || fail "a fluid run exited with status $status"
for line in "Starting Fluid Model..." "femFluid::InitialMatrices()" \
  "Fluid: NO fluid_initial.dat FOUND 0" "Courant Limited Timestep: 1000" \
  "Dynamic Stepping: 3 1200/1200" "FEM Solver Exiting Correctly"; do
  expect_line charge.out "$line"
done
# Two cycles of three sub-steps each, however many steps of the field solver they span.
count=$(grep -cxF "Courant Limited Timestep: 1000" charge.out)
[[ $count == 6 ]] || fail "the fluid took $count sub-steps instead of 6"
for f in fluid0CHARGE_results.dat simple_plot_fluid.dat simple_plot_density.dat \
  chemSURFACE_results.dat; do
  [[ -f $f ]] || fail "$f was not made"
done

# With a process off the main host (world rank 1, through the test build named by PLEXA_OFFHOST):
# it runs no fluid work but follows the fluid clock, and the run ends as on one host.
if ((procs >= 3)); then
  enter_new_case
  global_sim
  box_mesh
  fluid_deck
  PLEXA_OFF_HOST_RANKS=1 timeout 120 "$mpiexec" -n "$procs" \
    "${PLEXA_OFFHOST:?the off-host build of plexa is not set}" > stdout.txt 2> stderr.txt
  status=$?
  ((status == 0)) || fail "a fluid run with a process off the main host exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
  count=$(grep -cxF "Courant Limited Timestep: 1000" charge.out)
  [[ $count == 6 ]] || fail "off the main host the fluid took $count sub-steps instead of 6"
fi

# A component without mass is refused before the set-up.
enter_new_case
global_sim
box_mesh
fluid_deck
sed -i 's/^1 Fluid_Particle_Mass = .*/1 Fluid_Particle_Mass = 0/' charge.call
run_plexa
status=$?
((status != 0)) || fail "a fluid component without mass exited with status 0"
expect_line charge.out "Fluid particle masses must be above 0 kg: 0 on line 15: 1 Fluid_Particle_Mass = 0"
grep -qxF "Starting Fluid Model..." charge.out && fail "the fluid model started without a mass"

finish
