# Whole runs on a small generated box: the result files of the field solver in the table layout,
# in the ElmerPost layout (with the final file of adaptive meshing), in the shared HDF5 file and in
# the per-process HDF5 files. Called as results.sh <plexa> <mpiexec> <source> <procs> <boxmesh>.
source "$(dirname "$0")/lib.sh"
procs=$1
boxmesh=$2

global_sim() {
  printf '%s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "$1" > globalSim.dat
}

# charge.call of three records, one body and six boundaries; extra lines follow.
charge_call() {
  printf 'Intervals = 3\nSizes = 1e-9\nOutput = 1\nSource 1 = %s\nBody 1 = 1 1\n' "$1" > charge.call
  printf 'Material 1 = 4.0 1e-12 1e7 0 1\n' >> charge.call
  printf 'Boundary %d = 0\n' 1 3 4 5 6 >> charge.call
  printf 'Boundary 2 = 10\n' >> charge.call
  # A coupled source runs the transport, which reads its geometry (the Geant4 stand-in reads none).
  [[ $1 == Coupled ]] && echo '<gdml/>' > G4_model.gdml
  shift
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
}

run_case() {
  run_plexa
  local status=$?
  ((status == 0)) || fail "$1: the run exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
}

# count FILE TEXT: the number of whole lines TEXT in FILE.
count() { grep -cxF -- "$2" "$1"; }

integrals=(JxIntegralIn JyIntegralIn JzIntegralIn JxIntegralOut JyIntegralOut JzIntegralOut
  JxIntegralTotal JyIntegralTotal JzIntegralTotal ChargeIntegral TransportIntegral)

# Table layout with radiation transport.
enter_new_case
"$boxmesh" --kind hex --cells 2 2 2 --out . > /dev/null
global_sim "FEM TRUE"
charge_call Coupled
run_case "tables"
table_dir=$dir
pad() { printf '%-*s' "$1" "$2"; }
fem_head="$(pad 10 Node)"
for c in x-location y-location z-location Potential Ex Ey Ez Bx By Bz Jx Jy Jz Sigma ArcNode \
  EnergyDens ChargeDens; do fem_head+="$(pad 15 "$c")"; done
rad_head="$(pad 10 Node)"
for c in x-location y-location z-location Transport FluxDens IDose TotalIDose NonIDose \
  TotalNonIDose LET TotalLET; do rad_head+="$(pad 15 "$c")"; done
for f in femCHARGE_results.dat radCHARGE_results.dat; do
  [[ -f $f ]] || fail "$f missing"
  [[ -z $(head -1 "$f") ]] || fail "$f does not start with an empty line"
  [[ $(count "$f" "***** Simulation Update ******") == 3 ]] || fail "$f has not three records"
  for t in 1 2 3; do expect_line "$f" "Current time: ${t}.000000000000e-09"; done
  [[ $(grep -c '^[0-9]' "$f") == 81 ]] || fail "$f has not 27 node lines per record"
done
[[ $(count femCHARGE_results.dat "$fem_head") == 3 ]] || fail "femCHARGE head line differs"
[[ $(count radCHARGE_results.dat "$rad_head") == 3 ]] || fail "radCHARGE head line differs"
expect_text preCHARGE_results.dat "Quantities on the Nodes:"
[[ $(grep -c '^[0-9]' preCHARGE_results.dat) == 27 ]] || fail "preCHARGE has not 27 node lines"
for name in "${integrals[@]}"; do
  f=$name.dat
  [[ $(head -1 "$f") == $'Time Total\tB1' ]] || fail "$f has no head line"
  [[ $(wc -l < "$f") == 4 ]] || fail "$f has not one head and three record lines"
  expect_line "$f" "3e-09   0   0"
done
[[ -f sourceCharge_results.dat && ! -s sourceCharge_results.dat ]] \
  || fail "sourceCharge_results.dat missing or not empty"
[[ -e CHARGE_results.h5 ]] && fail "an HDF5 file without HDF5 output"
# The log is left in the writers' number format.
expect_line charge.out "Charge Information"

# ElmerPost layout on a mixed mesh, with adaptive meshing's final file.
enter_new_case
"$boxmesh" --kind mixed --cells 2 1 2 --out . > /dev/null
nodes=$(wc -l < charge.pts)
global_sim "FEM TRUE ELMER_OUT"
charge_call Coupled "AdaptMesh = True"
run_case "ElmerPost"
f=femCHARGE_results.dat
grep -qE "^   $nodes   [0-9]+   14   3 scalar: Potential vector: Efield " "$f" \
  || fail "$f has no ElmerPost counts line"
grep -qE "^   $nodes   [0-9]+   8   3 scalar: Transport " radCHARGE_results.dat \
  || fail "radCHARGE_results.dat has no ElmerPost counts line"
for g in "#group all" "#endgroup all" "#File started at: "; do
  [[ $(count "$f" "$g") == 1 ]] || fail "$f: '$g' not once"
done
for t in 1 2 3; do
  expect_line "$f" "#time      $t     $t  ${t}.000000000e-09"
  expect_line radCHARGE_results.dat "#time      $t     $t  ${t}.000000000e-09"
done
grep -q "Simulation Update" "$f" && fail "$f holds a node table in the ElmerPost layout"
final=femCHARGE_results_final.dat
grep -qE "^   $nodes   [0-9]+   14   1 " "$final" || fail "$final has no counts line"
[[ $(grep -c '^#time' "$final") == 1 ]] || fail "$final has not one record"
# The final record starts the integral files over with a head line.
[[ $(grep -c '^Time Total' ChargeIntegral.dat) == 2 ]] || fail "no second integral head line"

# A result file that cannot be opened is reported once, in the log and on standard error, and the
# run stops before its first step with a non-zero status.
enter_new_case
"$boxmesh" --kind tet --cells 1 1 1 --out . > /dev/null
global_sim "FEM TRUE"
charge_call "Analytic 0"
mkdir femCHARGE_results.dat
run_plexa
(($? != 0)) || fail "a run whose result file cannot be opened exited with status 0"
# Once where it was found and once more in the closing banner.
[[ $(grep -c "^Error writing result file femCHARGE_results.dat" charge.out) == 2 ]] \
  || fail "the unwritable femCHARGE_results.dat was not reported once"
expect_text stderr.txt "Error writing result file femCHARGE_results.dat: the file could not be opened"
expect_line charge.out "Run Stopped on a Failure"
grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "a failed run reported success"
grep -qF "Current time" radCHARGE_results.dat 2> /dev/null && fail "a record was written"

finish
