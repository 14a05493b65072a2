# The one-dimensional sheath models of a "PIC Sheath Model" surface in whole runs on closed boxes
# whose walls reflect the particles: a model whose set-up or environment file is refused stops
# the run with its reason, a run without ions goes on without sheaths, and a kinetic sheath in
# equilibrium with its plasma lets out what the plasma loses into it.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/plasmacube.sh"

# sheath_case STEPS SIZE: a closed box of 1 m, STEPS updates of SIZE seconds; environmentsP.dat is
# written by the caller.
sheath_case() {
  enter_new_case
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind hex --cells 4 4 4 \
    --size 1 1 1 --out . > /dev/null || fail "the box mesh could not be written"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  printf 'Intervals = %s\nSizes = %s\nOutput = 1\n' "$1" "$2" > charge.call
  box_deck
}

# plasma: an electron and a proton plasma of 1e6 m^-3 at 2 eV, 20000 particles.
plasma() {
  cat > environmentsP.dat << 'END'
PIC Grid 8 8 8
Environments 2 20000 0 0 0 0
Maxwellian electrons
Density 1.0e6
Temperature 2
Species 1
Maxwellian protons
Density 1.0e6
Temperature 2
Species 2 1 1 1
END
  printf 'PIC_Body 1 = Reflect 1 1 0 0\n' >> charge.call
}

# ran_whole: the run ended by itself, not on a signal or a sanitizer's report.
ran_whole() {
  ((status < 128)) || fail "$1 ended on signal $((status - 128))"
  grep -qiE "signal|runtime error|Sanitizer" stderr.txt stdout.txt && fail "$1 reports a fault"
}

# A kinetic sheath of 20 cells with 30 particles cannot hold one particle per cell and
# environment: the run stops with the reason before any step, on every process count.
sheath_case 1 1e-8
plasma
printf 'PIC Sheath Model 1 = 20 30\n' >> charge.call
run_plexa
status=$?
ran_whole "a sheath with too few particles"
((status != 0)) || fail "a sheath with too few particles exited with status 0"
expect_line charge.out "Sheath Model Error: a kinetic sheath of 20 cells and 2 environments needs at least 40 particles, not 30"
for out in charge.out stdout.txt; do
  expect_line "$out" "PIC Sheath Model Set-up Failed"
done
grep -q "^Updating PIC for Iteration" charge.out && fail "the particle model stepped after the refusal"

# fluid_ion_sheath_case INTERVALS STEP FLUID_MASS_DENSITY FLUID_CYCLE_STEPS SHEATH_PARTICLES
# ELECTRON_DENSITY: a kinetic sheath on the x-low wall whose particle model holds electrons only,
# beside a fluid of hydrogen ions (its mass density given), the fluid cycling every field step.
fluid_ion_sheath_case() {
  sheath_case "$1" "$2"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'Neighbor none\nESD FALSE\nModels PIC TRUE fluid TRUE\n' >> globalSim.dat
  sed -i 's/^Body 1 = 1 1$/Body 1 = 1 1 2/' charge.call
  printf '%s\n' 'Source 2 = Fluid_Source' 'FluidComps = 1' '1 Fluid_Particle_Mass = 1.6726e-27' \
    '1 Fluid_Particle_Charge = 1' 'InitTemp 1 = 11604.5' "InitDens 1 = $3" 'InitVx 1 = 0' \
    'InitVy 1 = 0' 'InitVz 1 = 0' '1 Fluid_Body 1 = 1 1 1 1 1' '1 Fluid Material 1 = 1e-5 1e-6' \
    "FluidInter = $4" "FluidStep = $2" 'FluidOut = 1' 'PIC_Body 1 = Reflect 1 0' \
    "PIC Sheath Model 1 = 20 $5" >> charge.call
  printf 'PIC Grid 8 8 8\nEnvironments 1 20000 0 0 0 0\nMaxwellian electrons\nDensity %s\n' "$6" \
    > environmentsP.dat
  printf 'Temperature 2\nSpecies 1\n' >> environmentsP.dat
}

# A kinetic sheath whose ions are those of environmentsS.dat (the particle model has none, the
# fluid model has hydrogen ions): a refused file is named with its line and the run stops.
fluid_ion_sheath_case 1 1e-8 1.6726e-15 1 1000 1.0e6
printf 'Sheath environments 1 1 1\nEnvironments two 0\n' > environmentsS.dat
run_plexa
status=$?
ran_whole "a refused environmentsS.dat"
((status != 0)) || fail "a refused environmentsS.dat exited with status 0"
expect_line charge.out "Sheath Model Using environmentsS.dat"
expect_line charge.out \
  'environmentsS.dat line 2: the environment count "two" is not a whole number of zero or more'
expect_line charge.out "PIC Sheath Model Set-up Failed"
grep -q "^Updating PIC for Iteration" charge.out && fail "the particle model stepped after the refusal"

# Without ions (no ion environment, no fluid ion component) the sheath is switched off and the run
# goes on.
sheath_case 1 1e-8
cat > environmentsP.dat << 'END'
PIC Grid 8 8 8
Environments 1 20000 0 0 0 0
Maxwellian electrons
Density 1.0e6
Temperature 2
Species 1
END
printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
printf 'PIC Sheath Model 1 = 20 1000\n' >> charge.call
run_plexa
status=$?
ran_whole "a sheath run without ions"
((status == 0)) || fail "a sheath run without ions exited with status $status"
expect_line charge.out "Error: Sheath Model has no ions"
expect_line charge.out "Updating PIC for Iteration: 1/1"
expect_line charge.out "FEM Solver Exiting Correctly"

# A kinetic sheath of 50 cells with 1000 particles on the x-low wall (0 V) of the Gmsh box of
# pic.sh (data/gmshbox, 20 cm, 4226 tetrahedra), three updates of 10 ns: what its bulk edge lets
# out into the plasma is what the plasma loses into the face, less what its wall absorbs. From
# one update to the next the plasma's particle count can only fall (within 0.5 %, the noise of
# the particles the faces take and give back), and by no more than the one-sided thermal flux of
# both species through the 0.04 m^2 face: A dt (ve + vi) / 4 over the volume of 0.008 m^3, with
# the mean speeds sqrt(8 kT / (pi m)) of 9.5e5 and 2.2e4 m/s, 1.2 % of each species per update.
sheath_case 3 1e-8
plasma
cp "$source_dir"/tests/run/data/gmshbox/charge.{pts,elmt,bnd} .
printf 'PIC Sheath Model 1 = 50 1000\n' >> charge.call
run_plexa
status=$?
ran_whole "a kinetic sheath in a closed box"
((status == 0)) || fail "a kinetic sheath in a closed box exited with status $status"
[[ $(grep -c "^By Particles: " charge.out) == 3 ]] || fail "charge.out has not three particle reports"
awk '/^By Particles: / { n[++k] = $7 }
     END {
       bound = 0.04 * 1e-8 * (9.5e5 + 2.2e4) / 4 / 0.008
       for (i = 2; i <= k; ++i) {
         change = n[i] / n[i - 1] - 1
         printf "update %d: %.5e particles (%+.4f)\n", i, n[i], change
         if (change > 0.005 || change < -bound - 0.005) bad = 1
       }
       exit bad
     }' charge.out || fail "the plasma of a box with a kinetic sheath did not keep its particles"

# Ions of environmentsS.dat belong to the fluid: a kinetic sheath on the x-low wall of the 1 m box
# (4 x 4 x 4 hexahedra), whose file plasma holds electrons and protons of 1e12 m^-3 at 2 eV, lets
# its ions out at its bulk edge into the fluid's hydrogen ions (1e6 m^-3 at the start). In one
# particle step of 0.1 us that is the one-sided thermal flux n v / 4, v = sqrt(8 kT / (pi m)),
# over the face: 2.21e9 m^-3 in each element behind the wall, shared by its eight nodes, so the
# node (0.25, 0.5, 0.5) with four such elements gains 1.10e9 m^-3 (within 20 %: the sheath's own
# field and its particle noise; over seeds the gain stands 8 % above it with a spread of 2 %, and
# a sheath of 5000 particles instead of 20000 spreads it by 7 %, enough to fail one run in ten).
# The next fluid cycle records it. Far from the wall (x = 0.75) the
# fluid keeps its 1e6 m^-3.
fluid_ion_sheath_case 3 1e-7 1.6726e-21 3 20000 1.0e12
cat > environmentsS.dat << 'END'
Sheath environments 1 1 1
Environments 2 0
Maxwellian electrons
Density 1.0e12
Temperature 2
Species 1
Maxwellian protons
Density 1.0e12
Temperature 2
Species 2 0 1 1
END
run_plexa
status=$?
ran_whole "a kinetic sheath with fluid ions"
((status == 0)) || fail "a kinetic sheath with fluid ions exited with status $status"
expect_line charge.out "Sheath Model Using environmentsS.dat"
# Ion density [m^-3] at (X, 0.5, 0.5) in the fluid record at 0.2 us (the cycle after the first
# particle step).
fluid_ions() {
  awk -v x="$1" '/^Current time:/ { t = $3 + 0 }
                 /^[0-9]/ && t > 1.5e-7 && t < 2.5e-7 && $2 == x && $3 == 0.5 && $4 == 0.5 {
                   print $9 / 1.602176634e-19 }' fluid0CHARGE_results.dat
}
near=$(fluid_ions 0.25)
far=$(fluid_ions 0.75)
gain=$(awk -v n="${near:-0}" 'BEGIN { print n - 1e6 }')
expected=$(awk 'BEGIN { v = sqrt(8 * 2 * 1.602176634e-19 / (3.14159265 * 1.6726e-27))
                        print 1e12 * v / 4 * 1e-7 * 4 / 2 }')
within "$gain" "$expected" 0.2 ||
  fail "the fluid ions beside the sheath gained '$gain' m^-3, the sheath let out $expected m^-3"
within "${far:-0}" 1e6 0.01 ||
  fail "the fluid ions far from the sheath read '$far' m^-3, not 1e6"

finish
