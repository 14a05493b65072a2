# A field-solver run with the fluid model on a small box: the fluid set-up and its cycles on the
# fluid clock with the component steps, the same with a process off the main host (three
# processes), the fluid charge taken in once by the field solver, and a refused fluid deck.
source "$(dirname "$0")/lib.sh"
procs=$1

enter_new_case
fluid_global_sim
box_mesh
two_gas_fluid_deck
run_plexa
status=$?
((status == 0)) || fail "a fluid run exited with status $status"
for line in "Starting Fluid Model..." "femFluid::InitialMatrices()" \
  "Fluid: NO fluid_initial.dat FOUND 0" "Courant Limited Timestep: 1000" \
  "Dynamic Stepping: 3 1200/1200" "Component 2: Starting Velocity Solver 3" \
  "Begin Temperature Mixing..." "FEM Solver Exiting Correctly"; do
  expect_line charge.out "$line"
done
# The wall nodes, whose relaxed temperatures are all zero, stay unmixed at every sub-step: said
# once with their count, not once per node and sub-step.
unmixed=$(grep -c "left unmixed" charge.out)
((unmixed == 1)) || fail "$unmixed lines on unmixed nodes, one wanted"
grep -qE "^Temperature Mixing: [0-9]+ nodes left unmixed \(node [0-9]+ first\): the relaxed temperatures are all zero$" \
  charge.out || fail "no summary of the unmixed nodes"
# Two cycles of three sub-steps each, however many steps of the field solver they span; the
# plasma stays at rest, so each velocity iteration changes nothing.
count=$(grep -cxF "Courant Limited Timestep: 1000" charge.out)
[[ $count == 6 ]] || fail "the fluid took $count sub-steps instead of 6"
for c in 1 2; do
  count=$(grep -c "^Component $c: Nonlinear Iteration: 1 Error: " charge.out)
  [[ $count == 6 ]] || fail "component $c took $count first velocity iterations instead of 6"
done
grep -q "^Component [12]: Nonlinear Iteration: 2 " charge.out \
  && fail "a plasma at rest needed a second velocity iteration"
for f in fluid0CHARGE_results.dat simple_plot_fluid.dat simple_plot_density.dat \
  chemSURFACE_results.dat; do
  [[ -f $f ]] || fail "$f was not made"
done

# With a process off the main host (world rank 1, through the test build named by PLEXA_OFFHOST):
# it runs no fluid work but follows the fluid clock, and the run ends as on one host.
if ((procs >= 3)); then
  enter_new_case
  fluid_global_sim
  box_mesh
  two_gas_fluid_deck
  PLEXA_OFF_HOST_RANKS=1 timeout 120 "$mpiexec" -n "$procs" \
    "${PLEXA_OFFHOST:?the off-host build of plexa is not set}" > stdout.txt 2> stderr.txt
  status=$?
  ((status == 0)) || fail "a fluid run with a process off the main host exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
  count=$(grep -cxF "Courant Limited Timestep: 1000" charge.out)
  [[ $count == 6 ]] || fail "off the main host the fluid took $count sub-steps instead of 6"
fi

# The field solver takes in the fluid's charge once: a static charged fluid (1e6 ions per m^3 in a
# grounded box, one fluid cycle ahead of three field steps) gives in the first step the potential
# of the same charge deposited by an "Analytic" source over that step, and the potential then
# stays (the box holds no conductivity).
centre_potentials() { # the potential of node 13, the centre of the 2 x 2 x 2 box, per record
  awk '$1 == 13 && NF > 5 { print $5 }' femCHARGE_results.dat
}
# static_component_case SIZE CYCLES LINE: a new case of the box with component 1 of the two-gas
# deck alone and static, field steps and fluid cycles of SIZE s, CYCLES of them, and LINE
# (a sed replacement of one of its initial-value lines).
static_component_case() {
  enter_new_case
  fluid_global_sim
  box_mesh
  two_gas_fluid_deck
  sed -i -e "s/^Sizes = 1000$/Sizes = $1/" -e "s/^FluidStep = 1200$/FluidStep = $1/" \
    -e "s/^FluidInter = 2$/FluidInter = $2/" -e "$3" \
    -e 's/^FluidComps = 2$/FluidComps = 1/' -e '/^2 /d' -e '/^InitDens 2/d' charge.call
  printf 'Fluid Static = True\n' >> charge.call
}
static_component_case 1e-9 1 's/^InitDens 1 = .*/InitDens 1 = 1.6726e-21/'
sed -i 's/^FluidStep = 1e-9$/FluidStep = 1e-8/' charge.call
printf '1 Fluid_Particle_Charge = 1\n' >> charge.call
run_plexa
status=$?
((status == 0)) || fail "a static charged fluid run exited with status $status"
mapfile -t fluid_phi < <(centre_potentials)
enter_new_case
fluid_global_sim
box_mesh
printf 'Intervals = 3\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_deck
sed -i 's/^Source 1 = Analytic 0$/Source 1 = Analytic 1.60217662e-4/' charge.call
run_plexa
status=$?
((status == 0)) || fail "the analytic comparison run exited with status $status"
mapfile -t analytic_phi < <(centre_potentials)
((${#fluid_phi[@]} == 3 && ${#analytic_phi[@]} == 3)) || fail "the runs wrote not three records"
awk -v f1="${fluid_phi[0]}" -v f2="${fluid_phi[1]}" -v f3="${fluid_phi[2]}" \
  -v a1="${analytic_phi[0]}" 'BEGIN {
    d = f1 - a1; if (d < 0) d = -d
    bad = !(a1 > 0) || d > 1e-6 * a1 || f2 != f1 || f3 != f1
    exit bad }' \
  || fail "fluid charge potentials ${fluid_phi[*]} against the analytic first step ${analytic_phi[0]}"

# A fluid solve that cannot be made (a diffusivity so large that the system's diagonal is no longer
# a number) stops the run with status 1 and its cause, after the records of the sound steps.
enter_new_case
fluid_global_sim
box_mesh
two_gas_fluid_deck
sed -i -e 's/^1 Fluid Material 1 = .*/1 Fluid Material 1 = 1e-5 1e308/' charge.call
run_plexa
status=$?
((status != 0)) || fail "a fluid run whose solve failed exited with status 0"
expect_text charge.out "Component 1: the Temperature Solver system has a zero or non-finite diagonal"
expect_text stderr.txt "Component 1: the Temperature Solver system has a zero or non-finite diagonal"
grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "a failed fluid solve reported success"

# A fluid that cannot follow its schedule: a component at 1e9 m/s on cells of 0.5 m needs
# sub-steps of 2.5e-10 s, so 1000 of them cover 2.5e-7 s of a 1 s cycle. The run stops there with
# the cause and a non-zero status, instead of counting the cycle with its clock left behind and
# ending short of its schedule as a success. (The component is static, so that the speed, not a
# solve, is what stops it.)
static_component_case 1 3 's/^InitVx 1 = 0$/InitVx 1 = 1e9/'
run_plexa
status=$?
((status != 0)) || fail "a fluid that could not follow its schedule exited with status $status"
expect_text charge.out "the fluid cannot follow its schedule; the run stops"
expect_text stderr.txt "the fluid cannot follow its schedule; the run stops"
grep -qxF "FEM Solver Exiting Correctly" charge.out \
  && fail "a fluid that could not follow its schedule reported success"
count=$(grep -cF "Courant Limited Timestep: " charge.out)
[[ $count == 1000 ]] || fail "the fluid took $count sub-steps before it stopped instead of 1000"

# A component without mass is refused before the set-up.
enter_new_case
fluid_global_sim
box_mesh
two_gas_fluid_deck
sed -i 's/^1 Fluid_Particle_Mass = .*/1 Fluid_Particle_Mass = 0/' charge.call
run_plexa
status=$?
((status != 0)) || fail "a fluid component without mass exited with status 0"
expect_line charge.out "Fluid particle masses must be above 0 kg: 0 on line 15: 1 Fluid_Particle_Mass = 0"
grep -qxF "Starting Fluid Model..." charge.out && fail "the fluid model started without a mass"

# An initial density or temperature below 0 cannot be physical: refused before the set-up with
# the line and the value, in charge.out and on standard error, status 1. SED|CAUSE, SED the change
# to the sound deck.
declare -a unphysical_cases=(
  's/^InitDens 1 = .*/InitDens 1 = -1.67e-15/|charge.call line 18: initial density -1.67e-15 must be 0 or more'
  's/^InitTemp 1 = .*/InitTemp 1 = -11604.5/|charge.call line 17: initial temperature -11604.5 must be 0 or more'
)
for entry in "${unphysical_cases[@]}"; do
  IFS='|' read -r change cause <<< "$entry"
  enter_new_case
  fluid_global_sim
  box_mesh
  two_gas_fluid_deck
  sed -i "$change" charge.call
  run_plexa
  status=$?
  ((status == 1)) || fail "$change: exited with status $status"
  expect_text charge.out "$cause"
  expect_text stderr.txt "$cause"
  grep -qxF "Starting Fluid Model..." charge.out && fail "$change: the fluid model started"
done

finish
