# A field-solver run with the fluid model coupled to the kinetics library on a small box: two
# uncharged components A and B react (A => B) node by node, the wall at x = 0 carries a surface
# type; the run creates the reactor, reacts through its fluid cycles and prints the library's
# error stack once. Then decks the set-up refuses. With three processes world rank 1 runs off the
# main host (through the test build named by PLEXA_OFFHOST) and ElmerPost output is on.
source "$(dirname "$0")/lib.sh"
procs=$1

global_sim() {
  printf 'FEM TRUE%s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "$1" \
    > globalSim.dat
  printf 'Plume FALSE\nNeighbor none\nESD FALSE\nModels fluid TRUE Chemkin\n' >> globalSim.dat
}

fluid_deck() {
  printf 'Intervals = 3\nSizes = 1000\nOutput = 1\n' > charge.call
  box_deck
  cat >> charge.call << 'DECK'
FluidComps = 2
1 Fluid_Particle_Mass = 4.65e-26
2 Fluid_Particle_Mass = 4.65e-26
InitTemp 1 = 300
InitTemp 2 = 300
InitDens 1 = 1e-6
InitDens 2 = 1e-12
InitVx 1 = 0
InitVx 2 = 0
InitVy 1 = 0
InitVy 2 = 0
InitVz 1 = 0
InitVz 2 = 0
1 Fluid_Body 1 = 1 1 1 1 1
2 Fluid_Body 1 = 2 2 2 2 2
1 Fluid Material 1 = 1e-5 1e-6
2 Fluid Material 1 = 1e-5 1e-6
FluidInter = 2
FluidStep = 1200
FluidOut = 1
Chemkin Surface 1 = 1
Chemkin Surface 2 = Null
Chemkin Surface 3 = Null
Chemkin Surface 4 = Null
Chemkin Surface 5 = Null
Chemkin Surface 6 = Null
DECK
  cat > charge.chemkin.inp << 'DECK'
# The background electron is species 1 of chem.inp.
Gas-phase kinetics file = chem.inp
Surface Chemistry = True
Number of Species = 3
Electron Species Number = 1
Electron Background Density = 1e10
ReactorTime = 1e-3
MaximumStepTime = 0
DECK
  cat > chem.inp << 'DECK'
SPECIES
E 5.485799e-4 -1 0 20.786
A 28 0 0 29 C 1 O 1
B 28 0 -1e4 29 C 1 O 1
END
REACTIONS
A => B 50 0 0
END
DECK
  printf 'MATERIAL wall\nSITE S1 S2\nBULK B1\nEND\n' > surf.inp
  printf 'Types 1\nWall\npowerDeposition = 100\nionEnergy = 5\nsheathLossFactor = 2\n' \
    > charge.chemkin.bnd
  printf 'biasPower = 0\nbohmFactor = 0.6\nsurfaceTemperature = 350\nAssociated Material = 1\n' \
    >> charge.chemkin.bnd
}

run_case() {
  if ((procs >= 3)); then
    PLEXA_OFF_HOST_RANKS=1 timeout 120 "$mpiexec" -n "$procs" \
      "${PLEXA_OFFHOST:?the off-host build of plexa is not set}" > stdout.txt 2> stderr.txt
  else
    run_plexa
  fi
}

elmer=""
((procs >= 3)) && elmer=" ELMER_OUT"

enter_new_case
global_sim "$elmer"
box_mesh
fluid_deck
run_case
status=$?
((status == 0)) || fail "a Chemkin run exited with status $status"
for line in "CreateReactor" "Summary Information for Chemkin Coupling:" \
  "* Number of Species: 3" "Chemkin Surface Boundary Types: 1" \
  "Summary Information for Boundary 1:" "* Associated Material: 1" \
  "Initial GetChemistry Parsing: 0 2 3 1 1 2 1 0 0" "Leaving CKReactor" \
  "FEM Solver Exiting Correctly"; do
  expect_line charge.out "$line"
done
grep -q "poor quality solution" charge.out && fail "a reactor calculation failed"
count=$(grep -cxF "Print error stack in CHEMKIN-CFD:" stdout.txt)
[[ $count == 1 ]] || fail "the error stack was printed $count times instead of once"
expect_line stdout.txt "No Errors Encountered"
[[ -f chemSURFACE_results.dat ]] || fail "chemSURFACE_results.dat was not made"

# Refused decks, each as a re-run in the directory of the sound run: a value of the reactor's or
# the surface types' deck that does not read, the species count, an electron species beyond it,
# a surface type beyond the file's. They are found after the fluid model's set-up: each ends the
# run with a non-zero status after the fluid checks' banner and its cause, and keeps every file of
# the run before byte for byte. A temperature or a density below 0 cannot be physical: refused
# with status 1 and its cause on standard error as well, by the deck readers before the fluid
# checks for the values of charge.call. One case a line: FILE|SED COMMAND|CAUSE (a whole line of
# charge.out)|BANNER (when not the fluid checks').
kept=$(cd .. && new_case) # the checksums and sound decks, beside the case
result_checksums > "$kept/kept.md5"
grep -q "CHARGE_results.dat" "$kept/kept.md5" || fail "the sound run left no text result file"
declare -a refused_cases=(
  'charge.chemkin.inp|s/^ReactorTime = 1e-3$/ReactorTime = 1e-3s/|Error in charge.chemkin.inp line 7: ReactorTime takes a number as word 3, found "1e-3s"'
  'charge.chemkin.bnd|s/^ionEnergy = 5$/ionEnergy = five/|charge.chemkin.bnd line 4: ionEnergy: needs a number as word 3'
  'charge.chemkin.inp|s/^Number of Species = 3$/Number of Species = 2/|Code 051923e.'
  'charge.chemkin.inp|s/^Electron Species Number = 1$/Electron Species Number = 4/|Code 0204J.'
  'charge.call|s/^Chemkin Surface 2 = Null$/Chemkin Surface 2 = 2/|Less Surfaces than referenced in charge.call - Error code 23102'
  'charge.chemkin.inp|s/^Electron Background Density = 1e10$/Electron Background Density = -1e10/|Error in charge.chemkin.inp line 6: Electron Background Density -1e10 is below 0; a temperature or a density is 0 or more'
  'charge.chemkin.bnd|s/^surfaceTemperature = 350$/surfaceTemperature = -350/|charge.chemkin.bnd line 8: the surfaceTemperature -350 K is below 0; a temperature is 0 or more'
  'charge.call|s/^InitDens 1 = 1e-6$/InitDens 1 = -1e-6/|charge.call line 18: initial density -1e-06 must be 0 or more|femCharge Files Quality Checks Failed'
  'charge.call|s/^InitTemp 1 = 300$/InitTemp 1 = -300/|charge.call line 16: initial temperature -300 must be 0 or more|femCharge Files Quality Checks Failed'
)
for deck in charge.chemkin.inp charge.chemkin.bnd charge.call; do cp "$deck" "$kept/$deck.sound"; done
for entry in "${refused_cases[@]}"; do
  IFS='|' read -r deck change cause banner <<< "$entry"
  sed -i "$change" "$deck"
  cmp -s "$deck" "$kept/$deck.sound" && fail "'$change' left $deck as it was"
  run_case
  status=$?
  ((status != 0)) || fail "$cause: the run exited with status 0"
  expect_line charge.out "${banner:-Fluid Files Quality Checks Failed}"
  expect_line charge.out "$cause"
  if [[ $cause == *"is 0 or more" || $cause == *"must be 0 or more" ]]; then
    ((status == 1)) || fail "$cause: the run exited with status $status"
    expect_text stderr.txt "${cause#Error in }"
  fi
  cp "$kept/$deck.sound" "$deck"
  md5sum -c --quiet "$kept/kept.md5" > "$kept/changed.txt" 2>&1 ||
    fail "$cause: the re-run changed the files of the run before: $(tr '\n' ' ' < "$kept/changed.txt")"
done

# The kinetics library's files are inputs like every other: a named pipe as the gas-phase kinetics
# file (which would wait for a writer), a line of 5 MB in it, or one that cannot be read, is
# refused at once with the file and the reason; so is a line of either file the library cannot
# read, with the file, the line and the value. The cause is on standard error as well.
# MAKE|CAUSE, MAKE a command run in the sound case's directory; REASON in CAUSE stands for the
# reason unreadable (lib.sh) gives.
long_last_line() { # FILE gets a last line of 5 MB of digits
  head -c 5000000 /dev/zero | tr '\0' 7 >> "$1"
  echo >> "$1"
}
declare -a kinetics_cases=(
  'mv chem.inp chem.sound && mkfifo chem.inp|KINPreProcess: chem.inp: a named pipe, not a regular file; it is not read'
  'long_last_line chem.inp|KINPreProcess: chem.inp line 9: a line of more than 4194304 characters; the file is not read past it'
  'unreadable chem.inp|KINPreProcess: chem.inp: cannot be read (REASON)'
  'sed -i "s/^A 28 0 0 29 /A x 0 0 29 /" chem.inp|chem.inp line 3: the weight of A must be a number above 0 g/mol, not x'
  'sed -i "s/^MATERIAL wall$/MATERIAL/" surf.inp|surf.inp line 1: MATERIAL takes one name'
)
for entry in "${kinetics_cases[@]}"; do
  IFS='|' read -r make cause <<< "$entry"
  enter_new_case
  global_sim ""
  box_mesh
  fluid_deck
  eval "$make"
  cause=${cause/REASON/${unreadable_reason:-}}
  timeout 120 "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt
  status=$?
  ((status != 124)) || fail "$cause: the run did not stop"
  ((status == 1)) || fail "$cause: the run exited with status $status"
  expect_line charge.out "$cause"
  expect_line charge.out "Chemkin pre-processing failed"
  expect_text stderr.txt "$cause"
done

finish
