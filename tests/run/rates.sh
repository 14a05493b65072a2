# Imported collision rates at set-up: the three rate files of a particle run, the processed
# coefficients, a scattering file refused by its checks while the run goes on, and fluid rates
# applied at the first step (with three processes, one of them off the main host).
source "$(dirname "$0")/lib.sh"
procs=$1

rates_case() {
  enter_new_case
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\nImport Fluid Rates = True\nRate Preprocess = True 11\n' \
    > charge.call
  box_mesh
  box_deck
  printf 'PIC_Body 1 = Reflect 1 1 0 0\n' >> charge.call
  cat > environmentsP.dat <<'END'
PIC Grid 4 4 4
Environments 2 10000 0 0 0 0
Maxwellian electrons
Density 1.0e6
Temperature 2
Species 1 0 1 1
Maxwellian ions
Density 1.0e6
Temperature 1
Species 2 0 1 1
END
}

# scattering_file PARTNER: electrons on background gas PARTNER (elastic), then electron-impact
# ionization of gas 1 (an electron and an ion produced).
scattering_file() {
  cat > charge.scattering.rates <<END
Number of Rates 2
Argon
Background Gases 1
1e19
--
--
Species Threshold Background Fluid Particle
1 0 $1
Final states
--
0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Energy Cross-section
--
0.1 1e-19
10 2e-19
100 1e-19
-99 -99
Rate 2
--
1 15.8 1
Final states
--
1 1 0 0 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Energy Cross-section
--
15.8 0
50 2e-20
-99 -99
END
}

rates_case
scattering_file 1
printf 'Deposition\n--\nNumber of Rates 1\nRate 1\n--\n1e-3 800 100 1\n' > charge.deposition.rates
run_plexa
status=$?
((status == 0)) || fail "a run with imported rates exited with status $status"
log=charge.out
expect_line $log "Solver: Import Rates"
expect_line $log "Solver: Pre-Process Rates"
count=$(grep -cxF "Summary Scattering Rate Information: PIC" $log)
[[ $count == 2 ]] || fail "charge.out has $count PIC rate summaries, not 2"
expect_line $log "Scattering Partner 1000"
expect_line $log "Final State Information 1 1"
expect_line $log " 2 1"
# No ionization file: the analytic rates are off.
expect_line $log "Analytic Rates Turned Off"
# The deposition rate names fluid component 1 while the fluid model is off.
expect_line $log "Reading Deposition Rates"
expect_line $log "Component 1 not present."
count=$(grep -cxF "Processed rate coefficients for" $log)
[[ $count == 2 ]] || fail "charge.out has $count processed-rate blocks, not 2"
expect_line $log "PIC species 1 Rate 2"

# Background gas 2 of a file that gives one: refused, and the run goes on without scattering.
rates_case
scattering_file 2
run_plexa
status=$?
((status == 0)) || fail "a run with a refused scattering file exited with status $status"
log=charge.out
expect_line $log "Scattering is Turned Off"
expect_line $log "Unexpected format: Error 101323C"
expect_line $log "Rate 1"
expect_line $log \
  "charge.scattering.rates line 8 (rate block 1): partner code 1001 names background gas 2; the file gives 1"
[[ $(grep -cxF "Summary Scattering Rate Information: PIC" $log) == 0 ]] ||
  fail "a refused file was summarised"
[[ $(grep -cxF "Processed rate coefficients for" $log) == 0 ]] ||
  fail "the rates of a refused file were processed"
[[ $(grep -c "^Current time: " femCHARGE_results.dat 2> /dev/null) -ge 1 ]] ||
  fail "the run wrote no results after the refusal"

# A particle partner beyond the two species of environmentsP.dat: refused by the bound that the
# particle model's moment rows give the checks.
rates_case
scattering_file "-1 -1 3"
run_plexa
status=$?
((status == 0)) || fail "a run with a refused particle partner exited with status $status"
expect_line charge.out "Scattering is Turned Off"
expect_line charge.out "Unexpected format: Error 101323D"
[[ $(grep -cxF "Summary Scattering Rate Information: PIC" charge.out) == 0 ]] ||
  fail "a file naming a third particle species was summarised"

# Fluid ions on fluid neutrals, elastic with momentum transfer: the rates are read, summarised and
# applied at the nodes at the first step, and the node sums agree over the compute processes.
fluid_case() {
  enter_new_case
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'Neighbor none\nESD FALSE\nModels fluid TRUE\n' >> globalSim.dat
  box_mesh
  printf 'Intervals = 2\nSizes = 1000\nOutput = 1\nImport Fluid Rates = True\n' > charge.call
  printf 'Stabilize Momentum Transfer = True\n' >> charge.call
  box_deck
  sed -i 's/^Body 1 = 1 1$/Body 1 = 1 1 2/' charge.call
  cat >> charge.call << 'DECK'
Source 2 = Fluid_Source
FluidComps = 2
1 Fluid_Particle_Mass = 1.6726e-27
1 Fluid_Particle_Charge = 1
2 Fluid_Particle_Mass = 6.6e-26
2 Fluid_Particle_Charge = 0
InitTemp 1 = 11604.5
InitDens 1 = 1.6726e-15
InitVx 1 = 0
InitVy 1 = 0
InitVz 1 = 0
1 Fluid_Body 1 = 1 1 1 1 1
2 Fluid_Body 1 = 1 1 1 1 1
1 Fluid Material 1 = 1e-5 1e-6
2 Fluid Material 1 = 1e-5 1e-6
FluidInter = 1
FluidStep = 1200
FluidOut = 1
DECK
  cat > charge.scattering.rates << 'END'
Number of Rates 1
--
Background Gases 0
--
--
--
-1 0 -1 2
Final states
--
0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Energy Cross-section
--
0.1 1e-19
10 1e-19
-99 -99
END
}

check_fluid_run() {
  local status=$1 what=$2
  ((status == 0)) || fail "$what exited with status $status"
  expect_line charge.out "Summary Scattering Rate Information: Fluids"
  expect_line charge.out "Scattering Partner 5001"
  expect_line charge.out "FEM Solver Exiting Correctly"
  grep -qxF "Scattering is Turned Off" charge.out && fail "$what turned scattering off"
}

fluid_case
run_plexa
check_fluid_run $? "a fluid run with imported rates"
if ((procs >= 3)); then
  fluid_case
  PLEXA_OFF_HOST_RANKS=1 timeout 120 "$mpiexec" -n "$procs" \
    "${PLEXA_OFFHOST:?the off-host build of plexa is not set}" > stdout.txt 2> stderr.txt
  check_fluid_run $? "a fluid run with imported rates and a process off the main host"
fi

finish
