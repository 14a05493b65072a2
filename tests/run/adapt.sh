# A run with adaptive meshing goes on to solve on the grown mesh: the result table holds the new
# nodes, the held sides keep their potentials and every other node lies between them. Called as
# adapt.sh <plexa> <mpiexec> <source> <procs> <boxmesh>.
source "$(dirname "$0")/lib.sh"
procs=$1
boxmesh=$2

enter_new_case
"$boxmesh" --kind tet --cells 2 2 2 --out . > /dev/null
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
# Two layers 0.05 thick on the x-low side (boundary 1, 0 V); x high (boundary 2) at 10 V; the
# other sides Null.
{
  printf 'Intervals = 2\nSizes = 1e-3\nOutput = 1\nSource 1 = Analytic 0\nBody 1 = 1 1\n'
  printf 'Material 1 = 4.0 1e-6 1e7 0 1\n'
  printf 'Boundary 1 = 0\nBoundary 2 = 10\n'
  printf 'Boundary %d = Null\n' 3 4 5 6
  printf 'AdaptMesh = True 0.05 2 1\n'
} > charge.call
run_plexa
status=$?
((status == 0)) || fail "the run exited with status $status"
expect_line charge.out "FEM Solver Exiting Correctly"
for phase in 1 2 3 4 5; do expect_line charge.out "AdaptMesh Final Step $phase/5"; done
[[ -f charge_orig.pts ]] || fail "the input mesh was not kept"
# 27 nodes, and 9 more for each of the two layers.
nodes=$(grep -c . charge.pts)
[[ $nodes == 45 ]] || fail "charge.pts holds $nodes nodes instead of 45"
# The last record of the table: node, x, y, z, potential, ...
awk -v n="$nodes" '
  /^\*\*\*\*\* Simulation Update/ { rows = 0; low = 0; high = 0; bad = 0; next }
  $1 ~ /^[0-9]+$/ && NF > 5 {
    rows++
    x = $2 + 0; y = $3 + 0; z = $4 + 0; phi = $5 + 0
    inside = y > 0.01 && y < 0.99 && z > 0.01 && z < 0.99
    if (inside && x < 1e-9) { low++; if (phi > 1e-6 || phi < -1e-6) bad++ }
    else if (inside && x > 1 - 1e-9) { high++; if (phi < 10 - 1e-6 || phi > 10 + 1e-6) bad++ }
    else if (phi < -1e-6 || phi > 10 + 1e-6) bad++
  }
  END {
    if (rows != n) { print "FAIL: the last record has " rows " node lines instead of " n; exit 1 }
    if (low != 1 || high != 1) { print "FAIL: face centres not found (" low ", " high ")"; exit 1 }
    if (bad) { print "FAIL: " bad " node potentials out of place"; exit 1 }
  }' femCHARGE_results.dat || fail "the potentials on the grown mesh"

# The input mesh kept for later runs (charge_orig.*, which they read instead of charge.*) is kept
# only when it was read whole and written whole: a run that refuses charge.elmt keeps no copy of
# it, so that the run after the file is mended reads the mended mesh; a copy the disk does not
# take is reported, and what is kept is the input whole.
sound=$dir
enter_new_case
cp "$sound"/{globalSim.dat,charge.call} .
"$boxmesh" --kind tet --cells 2 2 2 --out . > /dev/null
cp charge.elmt mended.elmt
awk 'NR == 3 { $2 = "x" } { print }' mended.elmt > charge.elmt
run_plexa && fail "a refused charge.elmt: status 0"
[[ -e charge_orig.elmt ]] && fail "the refused charge.elmt was kept as the input mesh"
cp mended.elmt charge.elmt
run_plexa || fail "the run after charge.elmt was mended exited with status $?"
expect_line charge.out "FEM Solver Exiting Correctly"
enter_new_case
cp "$sound"/{globalSim.dat,charge.call} .
"$boxmesh" --kind tet --cells 2 2 2 --out . > /dev/null
cp charge.pts input.pts
ln -s /dev/full charge_orig.pts.partial
run_plexa && fail "a copy of charge.pts on a full disk: status 0"
expect_text charge.out "Error writing result file charge_orig.pts"
[[ ! -e charge_orig.pts ]] || cmp -s charge_orig.pts input.pts ||
  fail "the kept copy of charge.pts is not the input mesh"

finish
