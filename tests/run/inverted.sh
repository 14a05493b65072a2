# Elements written in mirrored node order (two node numbers of a tetrahedron swapped, each ring of
# a prism or hexahedron read the other way round) are read in right-handed order and give the field
# of the sound mesh; an element whose corners turn both ways has no order that mends it and is
# refused with its line and number.
source "$(dirname "$0")/lib.sh"
procs=$1

# Ez over all nodes of the last record: "lowest highest".
ez_range() {
  awk '/^[0-9]+ / { print $8 }' femCHARGE_results.dat | sort -g | sed -n '1p;$p' | tr '\n' ' '
}

# The slab example without its source: 100 V across 1 cm, Ez -10000 V/m at every node; its first
# element (a tetrahedron) with two node numbers swapped.
enter_new_case
cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} .
sed -i 's/^Intervals = .*/Intervals = 1/; s/^Output = .*/Output = 1/' charge.call
sed -i 's/^Source 1 = .*/Source 1 = Analytic 0/' charge.call
awk 'NR == 1 { t = $5; $5 = $6; $6 = t } { print }' charge.elmt > elmt.new && mv elmt.new charge.elmt
run_plexa || fail "the slab with an inverted tetrahedron exited with status $?"
expect_line charge.out "charge.elmt line 1: element 1 is inverted (its nodes are in mirrored order); its nodes are taken in the other order"
read -r low high < <(ez_range)
awk -v lo="$low" -v hi="$high" 'BEGIN { exit !(lo > -10001 && hi < -9999) }' \
  || fail "the slab with an inverted tetrahedron: Ez from $low to $high V/m, -10000 everywhere wanted"

# mirror FAMILY: every element of a box of FAMILY in mirrored order, then the same potentials as
# the box in sound order (each node's potential to solver tolerance).
mirrored_run() {
  local kind=$1
  enter_new_case
  "${PLEXA_BOXMESH:?}" --kind "$kind" --cells 2 2 2 --out . > /dev/null
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  {
    printf 'Intervals = 1\nSizes = 1.0\nOutput = 1\nTolerance = 1e-14\nMaxIter = 1000\n'
    for b in 1 2 3 4; do echo "Boundary $b = Null"; done
    printf 'Boundary 5 = 0\nBoundary 6 = 10000\nSource 1 = Analytic 0\n'
    printf 'Material 1 = 3.0 1e-12 2e7 0 1\nBody 1 = 1 1\n'
  } > charge.call
  run_plexa || fail "$kind box in sound order: status $?"
  mv femCHARGE_results.dat sound.dat
  awk '$3 == 504 { t = $5; $5 = $6; $6 = t }
       $3 == 706 { t = $5; $5 = $6; $6 = t; t = $8; $8 = $9; $9 = t }
       $3 == 808 { t = $5; $5 = $7; $7 = t; t = $9; $9 = $11; $11 = t } { print }' charge.elmt \
    > elmt.new && mv elmt.new charge.elmt
  run_plexa || fail "$kind box in mirrored order: status $?"
  grep -q "^charge.elmt line 1: element 1 is inverted" charge.out \
    || fail "$kind box: the mirrored elements are not named"
  paste -d ' ' <(awk '/^[0-9]+ / { print $5 }' sound.dat) \
    <(awk '/^[0-9]+ / { print $5 }' femCHARGE_results.dat) | awk '
    function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-3 }
    NF != 2 || off($1, $2) { bad = 1 } END { exit bad || NR == 0 }' \
    || fail "$kind box: the potentials of the mirrored mesh differ from the sound mesh's"
  # Ez: the field keeps its sign.
  paste -d ' ' <(awk '/^[0-9]+ / { print $8 }' sound.dat) \
    <(awk '/^[0-9]+ / { print $8 }' femCHARGE_results.dat) | awk '
    function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-3 }
    NF != 2 || off($1, $2) { bad = 1 } END { exit bad || NR == 0 }' \
    || fail "$kind box: Ez of the mirrored mesh differs from the sound mesh's"
}
for kind in tet prism hex; do mirrored_run "$kind"; done

# A hexahedron with two corners swapped turns both ways: refused with its line and number.
enter_new_case
box_mesh
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_deck
awk 'NR == 3 { t = $4; $4 = $5; $5 = t } { print }' charge.elmt > elmt.new && mv elmt.new charge.elmt
run_plexa && fail "a tangled hexahedron: status 0"
expect_line charge.out "charge.elmt line 3: element 3 is tangled (its corners turn both ways); element not stored"
grep -q "Simulation Update" femCHARGE_results.dat 2> /dev/null && fail "a tangled hexahedron: a record"
finish
