# Coupled runs: what one model puts out reaches the models that read it, and the coupled run
# gives the physics of the coupled system.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# 1. The particles' charge in the field step. A Maxwellian electron plasma of 1e10 m^-3 at 1 eV
# fills the grounded cube; in a step of 0.1 ns the electrons move some 0.04 mm, so the field step
# sees the uniform charge -e n. The centre of a grounded cube of side a holding a uniform charge
# density rho stands at 0.0562128 rho a^2 / eps0 (the Fourier series of the Dirichlet problem):
# -1.0172e-3 V here. Without the hand-over the centre stays at 0 V. With plasma conductivity as
# well (which changes the matrix the charge is solved with) the charge still counts once.
while IFS='|' read -r label body extra; do
  plasma_cube 8 1e-10
  electron_plasma 100000 1e10 1
  sed -i "s/^Body 1 = .*/Body 1 = $body/" charge.call
  [[ -n $extra ]] && printf '%s\n' "$extra" >> charge.call
  run_plexa < /dev/null
  status=$?
  ((status == 0)) || fail "$label: the run exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
  centre=$(node_potential 0.005 0.005 0.005)
  within "$centre" -1.0172e-3 0.1 ||
    fail "$label: the centre of the electron plasma stands at '$centre' V, not near -1.0172e-3 V"
done << 'CASES'
PIC_Source|1 1|
PIC_Source with PIC_Conductivity|1 1 2|Source 2 = PIC_Conductivity
CASES

# 3. The particle model's plasma reaches the kinetics of the fluid cycle: with particle electrons
# and the kinetics library on, the electron density and temperature the reactor reads at every
# node (the cycle records' EDensity and ETemp) are the particle model's node values (picCHARGE's
# Density1 and Temp1) of the step before the cycle. Without the hand-over the reactor sees none.
plasma_cube 2 1e-9
electron_plasma 20000 1e10 1
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
  > globalSim.dat
printf 'Neighbor none\nESD FALSE\nModels PIC TRUE fluid TRUE Chemkin\n' >> globalSim.dat
sed -i -e 's/^Intervals = .*/Intervals = 2/' -e 's/^Source 1 = .*/Source 1 = Analytic 0/' charge.call
{
  echo 'FluidComps = 1'
  echo '1 Fluid_Particle_Mass = 4.65e-26'
  printf 'InitTemp 1 = 300\nInitDens 1 = 1e-6\nInitVx 1 = 0\nInitVy 1 = 0\nInitVz 1 = 0\n'
  printf '1 Fluid_Body 1 = 1 1 1 1 1\n1 Fluid Material 1 = 1e-5 1e-6\n'
  printf 'FluidInter = 3\nFluidStep = 1e-9\nFluidOut = 1\n'
  printf 'Fluid Cycles = True\nFluid Cycle Time = 1e-9\n'
  for b in 1 2 3 4 5 6; do echo "Chemkin Surface $b = Null"; done
} >> charge.call
printf '%s\n' 'Gas-phase kinetics file = chem.inp' 'Surface Chemistry = False' \
  'Number of Species = 2' 'Electron Species Number = 1' 'ReactorTime = 1e-3' \
  'MaximumStepTime = 0' > charge.chemkin.inp
printf '%s\n' SPECIES 'E 5.485799e-4 -1 0 20.786' 'A 28 0 0 29 C 1 O 1' END REACTIONS END \
  > chem.inp
run_plexa
status=$?
((status == 0)) || fail "the particle run with the kinetics exited with status $status"
# Record r of a file as "node value value" lines: columns a and b of every node row.
record() {
  awk -v r="$2" -v a="$3" -v b="$4" '/^Current time/ { k++ }
    k == r && /^[0-9]+ / { print $1, $a, $b }' "$1"
}
for r in 1 2; do
  particles=$(record picCHARGE_results.dat "$r" 6 10)
  reactor=$(record cycle0CHARGE_results.dat $((r + 1)) 13 14)
  [[ -n $particles ]] || fail "picCHARGE_results.dat has no record $r"
  [[ $reactor == "$particles" ]] ||
    fail "the reactor's electrons of cycle $((r + 1)) are not the particle model's of step $r"
done

# 6. The model order of a particle step: ECSim is the field step; plasma conductivity adds no
# conduction steps to it, so three particle steps of 0.1 ns move the master clock by 0.3 ns.
plasma_cube 4 3e-10
electron_plasma 2000 1e10 1
sed -i 's/^Body 1 = .*/Body 1 = 1 1 2/' charge.call
printf 'Source 2 = PIC_Conductivity\nPIC_Plasma Model = ECSim\nPIC_Fixed_DT = 1e-10\n' >> charge.call
run_plexa
status=$?
((status == 0)) || fail "the ECSim run with plasma conductivity exited with status $status"
expect_line charge.out "Updating PIC for Iteration: 3/3"
last=$(grep "^Current time: " femCHARGE_results.dat | tail -n 1)
[[ $last == "Current time: 3.000000000000e-10" ]] ||
  fail "after three particle steps of 0.1 ns the record reads '$last'"

# 7. Node values are the same on every process: the processes of a coupled run send the coupling
# server the same electron temperature at every node.
if ((procs >= 2)); then
  server="$(dirname "$plexa")/plexa-sysc-server"
  plasma_cube 4 1e-10
  electron_plasma 20000 1e10 1
  printf 'SyscScalarOut = True\n' >> charge.call
  printf 'participants %s\ntimeout 120\nregion cube\noutput temp_out_0 scalar\nstep 1e-10\n' \
    "$procs" > server.txt
  start_coupling_server "$server"
  "$mpiexec" -n "$procs" "$plexa" --syscoupling --scport "$port" --scname plexa \
    > stdout.txt 2> stderr.txt
  status=$?
  wait "$server_pid"
  ((status == 0)) || fail "the coupled particle run exited with status $status"
  sent() { awk -v p="$1" '$2 == p && $3 == "output" && $6 == "temp_out_0" {
                            $1 = $2 = $3 = ""; print }' record.txt; }
  first=$(sent 0)
  [[ -n $first ]] || fail "participant 0 sent no temperatures"
  for ((p = 1; p < procs; ++p)); do
    [[ $(sent $p) == "$first" ]] || fail "participant $p sent other node temperatures than participant 0"
  done
  # They are the plasma's temperature, 1 eV, within the noise of 20000 particles.
  mean=$(awk '{ for (k = 5; k <= NF; ++k) s += $k; print s / (NF - 4) }' <<< "$first")
  within "$mean" 1 0.1 || fail "the node temperatures sent average $mean eV, not about 1 eV"
fi

finish
