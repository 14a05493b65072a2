# tools/msh2charge.py on a unit cube of each element family, read from Gmsh's two formats
# (tetrahedra in 2.2, prisms and hexahedra in 4.1; the .geo files beside the meshes): the bottom
# (physical surface 2) at 0 V, the top (3) at 1 V and the sides (1) free hold the potential z
# exactly, at every node, with Ez = -1 V/m. A face or node numbered wrong, an element turned
# inside out or a boundary written without its faces breaks that.
source "$(dirname "$0")/lib.sh"
procs=$1

for kind in tet:504 prism:706 hex:808; do
  name=${kind%:*}
  enter_new_case
  python3 "$source_dir/tools/msh2charge.py" "$source_dir/tests/run/data/msh2charge/$name.msh" . \
    > convert.txt 2>&1 || fail "$name: the converter failed: $(cat convert.txt)"
  awk -v t="${kind#*:}" '$3 != t { bad = 1 } END { exit bad || NR == 0 }' charge.elmt ||
    fail "$name: charge.elmt holds lines of another type than ${kind#*:}"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  printf '%s\n' 'Intervals = 1' 'Sizes = 1.0' 'Output = 1' 'Tolerance = 1e-14' 'MaxIter = 1000' \
    'Source 1 = Analytic 0' 'Body 1 = 1 1' 'Material 1 = 1 0 0 0 0' 'Boundary 1 = Null' \
    'Boundary 2 = 0' 'Boundary 3 = 1' > charge.call
  run_plexa || fail "$name: status $? ($(head -c 300 stderr.txt))"
  grep -q "is inverted\|is tangled\|code 5b" charge.out &&
    fail "$name: the mesh files are read with complaints"
  awk -v name="$name" '
    $1 == "Node" { table = 1; next }
    table && NF >= 8 {
      ++n
      if ((d = $5 - $4) < 0) d = -d
      if ((e = $8 + 1) < 0) e = -e
      if (d > 1e-9 || e > 1e-6) {
        print name ": node " $1 " at z = " $4 ": " $5 " V, Ez " $8
        bad = 1
      }
    }
    END { exit bad || n == 0 }' femCHARGE_results.dat > wrong.txt ||
    fail "$name: the potential is not z: $(head -n 3 wrong.txt)"
done

# --surface on the space around a craft: a sphere of radius 1 (physical surface 1) inside a
# grounded sphere of radius 3 (2, left out with "-"), in tetrahedra (2.2) and prisms (4.1). The
# space owns the sphere's faces from outside, yet the surface written faces out of the craft: the
# volume it encloses, sum(p1 . (p2 x p3)) / 6 over the triangles, is the sphere's 4.19 m^3 up to
# the faceting (3.7 to 4.19). Turned into the craft it would be negative.
for name in shell_tet shell_prism; do
  enter_new_case
  python3 "$source_dir/tools/msh2charge.py" "$source_dir/tests/run/data/spheres/$name.msh" . \
    --surface Aluminium - > convert.txt 2>&1 ||
    fail "$name: the converter failed: $(cat convert.txt)"
  volume=$(awk '
    FILENAME == "nodes.dat" { if (FNR > 2) { x[$1] = $2; y[$1] = $3; z[$1] = $4 }; next }
    FNR > 3 {
      a = $7; b = $8; c = $9; ++n
      r = sqrt(x[a] ^ 2 + y[a] ^ 2 + z[a] ^ 2); if (r < 0.999 || r > 1.001) wall = 1
      v += x[a] * (y[b] * z[c] - z[b] * y[c]) - y[a] * (x[b] * z[c] - z[b] * x[c]) \
           + z[a] * (x[b] * y[c] - y[b] * x[c])
    }
    END { if (wall || n == 0) print "none"; else print v / 6 }' nodes.dat mesh.dat)
  awk -v v="$volume" 'BEGIN { exit !(v + 0 > 3.7 && v + 0 < 4.19) }' ||
    fail "$name: the surface written encloses $volume m^3, not the sphere's 4.19"
done

# A mesh saved without physical groups: Gmsh then saves every element numbered by its geometric
# entity, and the case would run on numbers nobody chose. One tetrahedron whose four faces are
# geometric surfaces 1 to 4: the converter writes it, warning with the cause and the fix; with
# --surface it refuses, naming the missing groups; and a surface-charging case whose mesh was
# converted without --surface is refused by plexa naming the option.
ungrouped_mesh() {
  printf '%s\n' '$MeshFormat' '2.2 0 8' '$EndMeshFormat' '$Nodes' 4 '1 0 0 0' '2 1 0 0' \
    '3 0 1 0' '4 0 0 1' '$EndNodes' '$Elements' 5 '1 2 2 0 1 1 3 2' '2 2 2 0 2 1 2 4' \
    '3 2 2 0 3 2 3 4' '4 2 2 0 4 1 4 3' '5 4 2 0 1 1 2 3 4' '$EndElements' > "$1"
}
enter_new_case
ungrouped_mesh tet.msh
python3 "$source_dir/tools/msh2charge.py" tet.msh . > convert.txt 2> warning.txt ||
  fail "ungrouped: the converter refused a mesh it can write: $(cat warning.txt)"
grep -q "no physical group" warning.txt && grep -q "Physical Volume" warning.txt &&
  grep -q "Physical Surface" warning.txt ||
  fail "ungrouped: no warning naming the missing physical groups: '$(cat warning.txt)'"
[[ -s charge.elmt && -s charge.bnd ]] || fail "ungrouped: the mesh files were not written"
python3 "$source_dir/tools/msh2charge.py" tet.msh surface --surface Aluminium > surface.txt 2>&1 &&
  fail "ungrouped: --surface wrote a mesh whose surfaces 2 to 4 have no material"
grep -q "no physical group" surface.txt && grep -q "Physical Surface" surface.txt ||
  fail "ungrouped: --surface does not say the surfaces belong to no physical group: $(cat surface.txt)"
cp "$source_dir/examples/satellite/"{environments.dat,materials_defined.dat,timeSteps.dat} .
cp "$source_dir/examples/satellite/"{globalSim.dat,chargeLimit.dat} .
run_plexa && fail "ungrouped: a surface case without nodes.dat ran"
grep -q -- "--surface" stderr.txt ||
  fail "ungrouped: the refusal of a volume mesh for surface charging does not name --surface: $(head -c 400 stderr.txt)"
finish
