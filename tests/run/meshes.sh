# Field runs on meshes as users make them: a plate capacitor from plexa-boxmesh, whose faces come in
# the tool's order (element by element, so an electrode's rim nodes are listed with the Null sides
# after them), gives the uniform field of the plates on hexahedra and tetrahedra; a node file with
# a node that no element uses is refused with that node's file, line and the counts.
source "$(dirname "$0")/lib.sh"
procs=$1

global_sim() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
}

# plates_case KIND: a new case of 16 x 4 x 4 cells of KIND on 0.08 x 0.04 x 0.04 m, x low grounded,
# x high at 100 V, the four other sides Null, vacuum.
plates_case() {
  enter_new_case
  global_sim
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind "$1" --cells 16 4 4 \
    --size 0.08 0.04 0.04 --out . > /dev/null || fail "$1: the box mesh could not be written"
  {
    printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n'
    printf 'Boundary 1 = 0\nBoundary 2 = 100\n'
    for b in 3 4 5 6; do echo "Boundary $b = Null"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
  } > charge.call
}

# Between plates 0.08 m apart at 0 and 100 V the potential is 1250 x V and the field (-1250, 0, 0)
# V/m at every node, the rims of the plates and the Null sides included.
for kind in hex tet; do
  plates_case "$kind"
  run_plexa
  status=$?
  ((status == 0)) || fail "$kind plates: the run exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
  grep -qF "held boundaries of different potentials" charge.out \
    && fail "$kind plates: a conflict between held boundaries was reported"
  nodes=$(wc -l < charge.pts)
  awk -v kind="$kind" -v nodes="$nodes" '
    $1 ~ /^[0-9]+$/ && NF > 8 {
      seen++
      x = $2; phi = $5; ex = $6; ey = $7; ez = $8
      d = phi - 1250 * x; if (d < 0) d = -d; if (d > dphi) dphi = d
      d = ex + 1250; if (d < 0) d = -d; if (d > dex) dex = d
      d = (ey < 0 ? -ey : ey) + (ez < 0 ? -ez : ez); if (d > deyz) deyz = d
    }
    END {
      printf "%s plates: %d node lines; largest error of the potential %.3g V, of Ex %.3g V/m, of Ey + Ez %.3g V/m\n", kind, seen, dphi, dex, deyz
      exit !(seen == nodes && dphi <= 1e-7 && dex <= 1.25e-6 && deyz <= 1.25e-6)
    }' femCHARGE_results.dat || fail "$kind plates: the field is not the uniform -1250 V/m to 1e-9"
done

# A node that no element uses: the node file, its line and the counts are named.
plates_case hex
nodes=$(wc -l < charge.pts)
echo "$((nodes + 1)) -1 0.5 0.5 0.5" >> charge.pts
run_plexa
status=$?
((status != 0)) || fail "a node of no element: the run exited with status 0"
expect_text charge.out "charge.pts line $((nodes + 1)): node $((nodes + 1)) is used by no element of charge.elmt; $nodes of $((nodes + 1)) nodes are used"
expect_text charge.out "the messages above name the file and line"
grep -qsF "Simulation Update" femCHARGE_results.dat && fail "a node of no element: a result was written"

finish
