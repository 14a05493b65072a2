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

finish
