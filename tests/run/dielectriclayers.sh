# The field written at the nodes where the material changes: inside a dielectric layer only a few
# elements thick and in the vacuum beside it, every node off the interfaces holds the field of its
# own material, and a node on an interface a value between the fields of its two sides.
source "$(dirname "$0")/lib.sh"
procs=$1

global_sim_fem() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
}

# 1. A plane capacitor of three layers across x, each 4 elements thick: vacuum, a dielectric of
# relative permittivity 4, vacuum; 0 V at x = 0, 100 V at x = 1.2 m, the sides insulating. The
# nodes are moved so that the elements grow from 0.6 to 1.4 times their size along each axis (the
# interfaces stay planes), and the layers are told apart by the elements' centres. The field is
# uniform in each layer: E_vac = 100 V / (d1 + d3 + d2 / 4) against x, E_vac / 4 in the
# dielectric.
for kind in tet hex prism; do
  enter_new_case
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind "$kind" --cells 12 3 3 \
    --size 1.2 0.6 0.6 --out . > /dev/null || fail "$kind: the box mesh could not be written"
  # The ends (boundaries 1 and 2) after the sides, so that the ends' edges hold their potentials.
  awk '$2 > 2' charge.bnd > sides.bnd
  awk '$2 <= 2' charge.bnd | cat sides.bnd - | awk '{ $1 = NR; print }' > ends.bnd
  mv ends.bnd charge.bnd
  awk -v CONVFMT=%.17g '
    NR == FNR { for (a = 3; a <= 5; ++a) if ($a > top[a]) top[a] = $a; next }
    { for (a = 3; a <= 5; ++a) $a = $a * (0.6 + 0.4 * $a / top[a]); print }' \
    charge.pts charge.pts > stretched.pts
  mv stretched.pts charge.pts
  # The interfaces where the undisturbed box has them, x = 0.4 and 0.8.
  read -r x1 x2 < <(awk 'BEGIN { printf "%.17g %.17g\n", 0.4 * (0.6 + 0.4 * 0.4 / 1.2),
                                                         0.8 * (0.6 + 0.4 * 0.8 / 1.2) }')
  awk -v x1="$x1" -v x2="$x2" 'NR == FNR { x[$1] = $3; next }
    { c = 0; for (k = 4; k <= NF; ++k) c += x[$k]; c /= NF - 3
      $2 = c < x1 ? 1 : c < x2 ? 2 : 3; print }' charge.pts charge.elmt > layered.elmt
  mv layered.elmt charge.elmt
  global_sim_fem
  {
    printf 'Intervals = 1\nSizes = 1.0\nOutput = 1\nTolerance = 1e-12\nMaxIter = 2000\n'
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 1e9 0 1\nMaterial 2 = 4 0 1e9 0 1\n'
    printf 'Body 1 = 1 1\nBody 2 = 1 2\nBody 3 = 1 1\n'
    printf 'Boundary 1 = 0\nBoundary 2 = 100\n'
    for b in 3 4 5 6; do echo "Boundary $b = Null"; done
  } > charge.call
  run_plexa || fail "$kind: the run exited with status $?"
  awk -v x1="$x1" -v x2="$x2" -v kind="$kind" '
    function abs(v) { return v < 0 ? -v : v }
    BEGIN { ev = -100 / (x1 + 1.2 - x2 + (x2 - x1) / 4); ed = ev / 4 }
    /^[0-9]/ {
      x = $2; ex = $6; across = abs($7) > abs($8) ? abs($7) : abs($8)
      if (abs(x - x1) < 1e-5 || abs(x - x2) < 1e-5) {
        ++interface
        if (ex < ev - 0.01 * abs(ev) || ex > ed + 0.01 * abs(ev) || across > 0.05 * abs(ev)) {
          printf "%s: interface node %d at x = %g: Ex %g, not between %g and %g\n", kind, $1, x,
                 ex, ev, ed
          bad = 1
        }
        next
      }
      exact = x > x1 && x < x2 ? ed : ev
      ++inside
      if (abs(ex / exact - 1) > 0.05 || across > 0.05 * abs(exact)) {
        printf "%s: node %d at x = %g (%s): E (%g, %g, %g), exact (%g, 0, 0)\n", kind, $1, x,
               exact == ed ? "dielectric" : "vacuum", ex, $7, $8, exact
        bad = 1
      }
    }
    END { if (inside == 0 || interface == 0) { print kind ": no nodes read"; bad = 1 }; exit bad }
  ' femCHARGE_results.dat > wrong.txt ||
    fail "$kind: the layers' field is not that of the plane capacitor: $(head -n 4 wrong.txt)"
done

# 2. Concentric spheres, an eighth of them (tests/run/data/spheres/layered_shell: 21,089 gmsh
# tetrahedra of about 0.12 m): the inner one, of radius 1 m, at 100 V, the outer one, of 2.4 m, at
# 0 V, the three cut planes insulating; between the spheres vacuum to 1.4 m, a shell of relative
# permittivity 3 to 1.8 m (three or four elements thick), vacuum again. The field is radial,
# E = k / r^2 in the vacuum and k / (3 r^2) in the shell, with
# k = 100 V / ((1 - 1/1.4) + (1/1.4 - 1/1.8) / 3 + (1/1.8 - 1/2.4)).
# Elements of 0.12 m across a field that falls by a fifth over one of them hold it only to some
# per cent at a node, shell or no shell: with one permittivity everywhere the nodes hold 0.94 to
# 1.09 of the exact field, 5 to 95 % of them 0.98 to 1.03, with up to 13 % of it across the radius.
# So every node off the interfaces (and off the two spheres, whose faceted walls are farther off)
# is held to 12 % of its material's field and to 15 % of it across, and in the shell and in the
# vacuum each the nodes from the 5th to the 95th per cent of their ratios to it to 6 %; a node on
# an interface holds a radial field between the two sides' (within 2 %).
enter_new_case
python3 "$source_dir/tools/msh2charge.py" "$source_dir/tests/run/data/spheres/layered_shell.msh" \
  . > convert.txt 2>&1 || fail "the sphere mesh could not be converted: $(cat convert.txt)"
global_sim_fem
{
  printf 'Intervals = 1\nSizes = 1.0\nOutput = 1\nTolerance = 1e-12\nMaxIter = 2000\n'
  printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 1e9 0 1\nMaterial 2 = 3 0 1e9 0 1\n'
  printf 'Body 1 = 1 1\nBody 2 = 1 2\nBody 3 = 1 1\n'
  printf 'Boundary 1 = Null\nBoundary 2 = 100\nBoundary 3 = 0\n'
} > charge.call
run_plexa || fail "spheres: the run exited with status $?"
awk '
  function abs(v) { return v < 0 ? -v : v }
  BEGIN { k = 100 / ((1 - 1 / 1.4) + (1 / 1.4 - 1 / 1.8) / 3 + (1 / 1.8 - 1 / 2.4)) }
  /^[0-9]/ {
    r = sqrt($2 * $2 + $3 * $3 + $4 * $4)
    radial = ($6 * $2 + $7 * $3 + $8 * $4) / r
    across = sqrt(($6 - radial * $2 / r) ^ 2 + ($7 - radial * $3 / r) ^ 2 + ($8 - radial * $4 / r) ^ 2)
    vacuum = k / (r * r); shell = vacuum / 3
    if (abs(r - 1.4) < 1e-6 || abs(r - 1.8) < 1e-6) {
      ++interface
      if (radial < shell - 0.02 * vacuum || radial > 1.02 * vacuum || across > 0.15 * vacuum) {
        printf "interface node %d at r = %g: radial field %g, not between %g and %g\n", $1, r,
               radial, shell, vacuum > "/dev/stderr"
        bad = 1
      }
      next
    }
    if (abs(r - 1) < 1e-6 || abs(r - 2.4) < 1e-6) next
    inShell = r > 1.4 && r < 1.8
    exact = inShell ? shell : vacuum
    print (inShell ? "shell" : "vacuum"), radial / exact
    if (abs(radial / exact - 1) > 0.12 || across > 0.15 * exact) {
      printf "node %d at r = %g (%s): radial field %g, across %g, exact %g\n", $1, r,
             inShell ? "shell" : "vacuum", radial, across, exact > "/dev/stderr"
      bad = 1
    }
  }
  END { if (interface == 0) { print "no interface nodes read" > "/dev/stderr"; bad = 1 }; exit bad }
' femCHARGE_results.dat > ratios.txt 2> wrong.txt ||
  fail "spheres: the field is not that of the layered spheres: $(head -n 4 wrong.txt)"
for material in shell vacuum; do
  read -r low high < <(awk -v m="$material" '$1 == m { print $2 }' ratios.txt | sort -g |
    awk '{ v[NR] = $1 } END { if (NR > 0) print v[int(0.05 * NR) + 1], v[int(0.95 * NR) + 1] }')
  echo "spheres, $material: 5 to 95 % of the nodes at $low to $high of the exact field"
  awk -v low="$low" -v high="$high" 'BEGIN { exit !(low >= 0.94 && high <= 1.06) }' ||
    fail "spheres, $material: from the 5th to the 95th per cent the nodes hold $low to $high of the exact field"
done

finish
