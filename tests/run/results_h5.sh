# Whole runs writing HDF5 result files on a small generated box: the shared CHARGE_results.h5 with
# "HDF5 =" and one femCHARGE_results<rank>.h5 per process with "HDF5Parallel =". h5dump shows the
# layout of the datasets; the potential read back from the shared file equals the table file's.
# Called as results_h5.sh <plexa> <mpiexec> <source> <procs> <boxmesh>.
source "$(dirname "$0")/lib.sh"
procs=$1
boxmesh=$2

box_case() {
  "$boxmesh" --kind hex --cells 2 2 2 --out . > /dev/null
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  printf 'Intervals = 3\nSizes = 1e-9\nOutput = 1\nSource 1 = Coupled\nBody 1 = 1 1\n' > charge.call
  printf 'Material 1 = 4.0 1e-12 1e7 0 1\n' >> charge.call
  printf 'Boundary %d = 0\n' 1 3 4 5 6 >> charge.call
  printf 'Boundary 2 = 10\n' >> charge.call
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
  echo '<gdml/>' > G4_model.gdml  # the transport's geometry (the Geant4 stand-in reads none)
  run_plexa
  local status=$?
  ((status == 0)) || fail "a run with '$*' exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
}

# expect_layout FILE DATASET ROWS COLUMNS LEVEL: h5dump shows an extendable {ROWS, COLUMNS} history
# chunked one row at a time, deflated at LEVEL.
expect_layout() {
  local header
  header=$(h5dump -H -p -d "$2" "$1" 2>&1)
  grep -qF "DATASPACE  SIMPLE { ( $3, $4 ) / ( H5S_UNLIMITED, $4 ) }" <<< "$header" \
    || fail "$1 $2: not a {$3, $4} extendable dataset"
  grep -qF "CHUNKED ( 1, $4 )" <<< "$header" || fail "$1 $2: not chunked by record"
  grep -qF "COMPRESSION DEFLATE { LEVEL $5 }" <<< "$header" || fail "$1 $2: not deflated at $5"
}

# The reference: the same case written as tables.
enter_new_case
box_case
table=$dir/femCHARGE_results.dat

# The shared file.
enter_new_case
box_case "HDF5 = 6"
[[ -f CHARGE_results.h5 ]] || fail "CHARGE_results.h5 missing"
for d in Potential Ex Sigma ChargeDens; do expect_layout CHARGE_results.h5 "/femCHARGE_results/$d" 3 27 6; done
expect_layout CHARGE_results.h5 /femCHARGE_results/ArcNode 3 27 6
expect_layout CHARGE_results.h5 /radCHARGE_results/TotalIDose 3 27 6
outline=$(h5dump -H CHARGE_results.h5)
grep -qF 'GROUP "Mesh"' <<< "$outline" || fail "CHARGE_results.h5 has no /Mesh"
grep -qF 'DATASET "Time"' <<< "$outline" || fail "CHARGE_results.h5 has no /Times/Time"
[[ -e femCHARGE_results.dat ]] && fail "femCHARGE_results.dat created with the shared HDF5 file"
[[ $(wc -l < ChargeIntegral.dat) == 4 ]] || fail "the integral files have not their three records"
# The potential read back equals the table's: printed as the table prints it, the same text.
h5dump -y -w 0 -m '%.17g' -d /femCHARGE_results/Potential CHARGE_results.h5 > potential.txt
python3 - "$table" potential.txt << 'PY' || fail "the potential of CHARGE_results.h5 differs from the table"
import re, sys
table = [line[55:70].rstrip() for line in open(sys.argv[1]) if re.match(r"^[0-9]", line)]
text = open(sys.argv[2]).read()
data = text[text.index("DATA {") + 6:text.rindex("}")]
h5 = ["%.6e" % float(x) for x in re.findall(r"[-+0-9.eE]+", data.replace(",", " "))]
ok = len(h5) == len(table) == 81 and h5 == table
sys.exit(0 if ok else 1)
PY

# One file per process.
enter_new_case
box_case "HDF5Parallel = 0"
for ((rank = 0; rank < procs; rank++)); do
  f=femCHARGE_results$rank.h5
  [[ -f $f ]] || { fail "$f missing"; continue; }
  header=$(h5dump -H -d /Mesh/Nodes "$f")
  nodes=$(grep -oE 'SIMPLE \{ \( [0-9]+' <<< "$header" | grep -oE '[0-9]+$')
  [[ -n $nodes ]] || { fail "$f has no /Mesh/Nodes"; continue; }
  expect_layout "$f" /femCHARGE_results/Potential 3 "$nodes" 0
  outline=$(h5dump -H "$f")
  grep -qF 'GROUP "preCHARGE_results"' <<< "$outline" || fail "$f has no pre-results"
done
((procs > 1)) || [[ $nodes == 27 ]] || fail "the single process's file does not hold every node"
[[ -f femCHARGE_results.dat && ! -s femCHARGE_results.dat ]] \
  || fail "femCHARGE_results.dat missing or not empty with per-process files"
[[ -e CHARGE_results.h5 ]] && fail "CHARGE_results.h5 created with per-process files"

finish
