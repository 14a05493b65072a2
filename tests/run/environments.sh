# The particle model's environments at set-up: environmentsP.dat with a block of every kind, a
# missing file, and a refused one.
source "$(dirname "$0")/lib.sh"
procs=$1

pic_case() {
  enter_new_case
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  printf 'Intervals = 2\nSizes = 1e-9\nOutput = 1\n' > charge.call
  box_mesh
  box_deck
}

# Every block kind, a temperature from a data file and a kappa table with a row below 1.
pic_case
cat > environmentsP.dat <<'END'
PIC Grid 10 10 10
Environments 6 10000 0 0 0 0
Maxwellian electrons
Density 1.0e6
Temperature temperature.dat
Species 1 0 1 1
Zeta Max electrons
Zeta 1.0e-6
Temperature 5
Species 1
Zeta Gauss electrons
Zeta 2.0e-6
Width 100
Ezero 1000
Species 1
Zeta Power Law electrons
Zeta 3.0e-6
Eupper 1e4
Elower 10
Alpha 2.5
Species 1
Kappa ions
Density 1.0e6
Temperature 2
Species 2 3.0 1 1836
Kappa electrons from a table
Density 1.0e6
Temperature 2
Species 1 kappa.dat 1 1
END
# Every element needs its body's codes, one per environment.
printf 'PIC_Body 1 = Reflect 1 1 1 1 1 1 0 0 0 0 0 0\n' >> charge.call
printf '0 10\n1e-6 20\n' > temperature.dat
printf '0 0.5\n1e-6 3\n' > kappa.dat
run_plexa
status=$?
((status == 0)) || fail "a run with every environment kind exited with status $status"
log=charge.out
expect_line $log "Particle-In-Cell Grid: 10 10 10"
expect_line $log "Global Velocity Vector: 0.00e+00 0.00e+00 0.00e+00"
expect_line $log "PIC: Environments Summary"
expect_line $log "Number of environments: 6"
expect_line $log "Number of particles: 1.00e+04"
n=1
for kind in Maxwellian "Zeta Maxwellian" Gaussian "Power Law" Kappa Maxwellian; do
  expect_line $log "PIC: Environment $n: $kind"
  n=$((n + 1))
done
expect_line $log "Temperature: Data file"
expect_line $log "Zeta: 3.00e-06"
expect_line $log "Mass Multiplier: 1.84e+03"
expect_line $log "PIC: From data file, interpreted kappa value of : 5.00e-01"
expect_line $log "Using default kappa (2.0)."
count=$(grep -cxF "PIC: Environments Summary" $log)
[[ $count == 1 ]] || fail "the summary was written $count times"

# Without the file: the banner 100 times and one electron environment.
pic_case
printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
run_plexa
status=$?
((status == 0)) || fail "a run without environmentsP.dat exited with status $status"
count=$(grep -cxF "PIC: NO ENVIRONMENTSP.DAT FOUND" charge.out)
[[ $count == 100 ]] || fail "the missing-file banner was written $count times, not 100"
expect_line charge.out "Number of environments: 1"
expect_line charge.out "PIC: Environment 1: Maxwellian"
# In the log's number format of the moment.
grep -qxE "Density: (100|1\.0+e\+02)" charge.out || fail "charge.out has no density line of 100"

# A count the file cannot hold ends the run before the time loop, naming the file and line.
pic_case
printf 'PIC Grid 10 10 10\nEnvironments 3 10000 0 0 0 0\nMaxwellian\nDensity 1e6\nTemperature 2\nSpecies 1\n' \
  > environmentsP.dat
run_plexa
status=$?
((status != 0)) || fail "a refused environmentsP.dat exited with status 0"
expect_line charge.out \
  "environmentsP.dat line 2: the environment count 3 is more than the 4 lines after it can hold (at least 4 per environment)"
for out in charge.out stdout.txt; do
  expect_line "$out" "PIC Environments Check Failed"
  expect_line "$out" "Please check environmentsP.dat"
done
# The result files are opened only after every set-up check: a refused run leaves no record.
! grep -q "^Current time: " femCHARGE_results.dat 2> /dev/null ||
  fail "results were written after the refusal"

# Values that cannot be physical and lines cut short are refused with the file, the line and the
# value, in charge.out and on standard error, with status 1: a temperature or a density below 0,
# in the file or in its data file; a species line that lacks one of the columns after the species;
# a drift without its z. One case a line: SED|ROWS|CAUSE, SED the change to the sound file below,
# ROWS (printf %b) the data file named by the changed line.
# (A table, not lines read from standard input: mpiexec reads standard input.)
declare -a unphysical_cases=(
  's/^Temperature 2$/Temperature -1/||environmentsP.dat line 5: the temperature -1 is below 0 (a temperature is 0 or more)'
  's/^Temperature 2$/Temperature temperature.dat/|0 10\n1e-6 -2\n|temperature.dat line 2: the temperature -2 is below 0 (a temperature is 0 or more)'
  's/^Density 1e6$/Density -3e10/||environmentsP.dat line 4: the density -3e10 is below 0 (a density is 0 or more)'
  's/^Density 1e6$/Density density.dat/|0 1e6\n1e-6 -1e6\n|density.dat line 2: the density -1e6 is below 0 (a density is 0 or more)'
  's/^Species 1$/Species 1 0 1/||environmentsP.dat line 6: the species line "Species 1 0 1" gives 2 of the 3 columns after the species (kappa, charge multiplier, mass multiplier): give all three, or the species alone'
  's/^Environments 1 10000 0 0 0 0$/Environments 1 10000 0 11/||environmentsP.dat line 2: the drift velocity needs x, y and z after the number of particles; the line "Environments 1 10000 0 11" gives 2'
)
for entry in "${unphysical_cases[@]}"; do
  IFS='|' read -r change rows cause <<< "$entry"
  pic_case
  printf 'PIC Grid 10 10 10\nEnvironments 1 10000 0 0 0 0\nMaxwellian electrons\nDensity 1e6\n' \
    > environmentsP.dat
  printf 'Temperature 2\nSpecies 1\n' >> environmentsP.dat
  sed -i "$change" environmentsP.dat
  [[ -n $rows ]] && printf '%b' "$rows" > "$(awk '/\.dat/ { print $2 }' environmentsP.dat)"
  printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
  run_plexa
  status=$?
  ((status == 1)) || fail "$change: exited with status $status"
  expect_line charge.out "$cause"
  expect_text stderr.txt "$cause"
done

finish
