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
# well the particle step runs two conduction steps: the charge still counts once.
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
