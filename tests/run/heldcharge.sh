# The particles' charge in the field beside held potentials that outweigh it by far, step after
# step, on tetrahedra, hexahedra and prisms; and a plain step beside them solved once.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# The particles' charge in the field at a practical tolerance, step after step, beside held
# potentials that outweigh it by far. A slab of 10 x 4 x 4 mm (tetrahedra, hexahedra or prisms,
# 1 mm cells) has its ends held (its sides without a condition); electrons at 0.1 eV fill the
# middle of it (pic_initial.dat), far enough from the ends that none comes near a held node in the
# 20 steps of 0.05 ns (100 V across the slab moves an electron 0.9 mm in that time). By Gauss's law the charge the field holds is that of the particles: the sum
# over the free nodes of eps K phi, the charge density the run writes (ChargeDens, eps K phi over
# the node's volume) times that volume (a quarter of each tetrahedron at the node, a sixth of each
# prism, an eighth of each hexahedron). It must be the particles' charge (charge.out) within 2 %
# after every step, the first too, at Tolerance = 1e-10: electrons of 3e10 m^-3 with both ends at
# 10 V (a plasma at a body's potential), and with 1 V across the slab; and a dilute plasma, 1e6
# and 1e4 m^-3 (a fraction of one electron in the slab), with 100 V across the slab, whose charge
# is below 1e-10 of what the held values put in the field. A solve judged against the whole
# right-hand side, which the held values fill, leaves the field 20 to 30 times the particles'
# charge in the first, and 2 to 8 % short of it in the second. A first step solved only as far as
# a fixed fraction of the rows' terms (the vacuum field's residual at the floor of what the rows
# resolve) leaves the field some 1.7e-24 C that no particle brought on tetrahedra: 1.35 times the
# plasma's charge at 1e6 m^-3, 36 times at 1e4.
if ((procs <= 2)); then
  while read -r kind low high density; do
    slab_case 10 0.01 0.004 4 "$kind"
    {
      printf 'Intervals = 20\nSizes = 5e-11\nOutput = 1\nTolerance = 1e-10\n'
      printf 'Boundary 1 = %s\nBoundary 2 = %s\n' "$low" "$high"
      for b in 3 4 5 6; do echo "Boundary $b = Null"; done
      printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
      printf 'PIC_Body 1 = Reflect 1 0\nPIC_Fixed_DT = 5e-11\n'
      printf 'Deterministic = True\n'
    } > charge.call
    printf '%s\n' 'PIC Grid 10 4 4' 'Environments 1 20000 0 0 0 0' 'Maxwellian electrons' \
      "Density $density" 'Temperature 0.1' 'Species 1' > environmentsP.dat
    awk -v d="$density" '{ n = $3 > 0.004 - 1e-9 && $3 < 0.006 + 1e-9 ? d : 0
           printf "%s %s %s 0 0 0 0 0 0 %.9e 0 0 0 0.1\n", $3, $4, $5, n }' charge.pts \
      > pic_initial.dat
    run_plexa < /dev/null
    status=$?
    label="$kind, $density m^-3, ends at $low and $high V"
    ((status == 0)) || fail "$label: the run exited with status $status"
    # "field particles" per step. A node's volume: its share of each element at it, of a
    # tetrahedron by its corners, of a hexahedron (the generator's are boxes) by its extent.
    charges=$(paste -d ' ' <(awk '
      FILENAME ~ /pts$/ { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
      FILENAME ~ /elmt$/ && NF == 7 {
        for (k = 1; k <= 3; ++k) {
          u[k] = x[$(k + 4)] - x[$4]; v[k] = y[$(k + 4)] - y[$4]; w[k] = z[$(k + 4)] - z[$4]
        }
        V = u[1] * (v[2] * w[3] - v[3] * w[2]) - u[2] * (v[1] * w[3] - v[3] * w[1])
        V = (V + u[3] * (v[1] * w[2] - v[2] * w[1])) / 6
        for (k = 4; k <= 7; ++k) m[$k] += (V < 0 ? -V : V) / 4
        next
      }
      FILENAME ~ /elmt$/ && NF == 11 {
        for (a = 1; a <= 3; ++a) { lo[a] = 1e30; hi[a] = -1e30 }
        for (k = 4; k <= 11; ++k) {
          c[1] = x[$k]; c[2] = y[$k]; c[3] = z[$k]
          for (a = 1; a <= 3; ++a) { if (c[a] < lo[a]) lo[a] = c[a]; if (c[a] > hi[a]) hi[a] = c[a] }
        }
        V = (hi[1] - lo[1]) * (hi[2] - lo[2]) * (hi[3] - lo[3])
        for (k = 4; k <= 11; ++k) m[$k] += V / 8
        next
      }
      FILENAME ~ /elmt$/ && NF == 9 {
        # A prism of the generator: half the box of its corners.
        for (a = 1; a <= 3; ++a) { lo[a] = 1e30; hi[a] = -1e30 }
        for (k = 4; k <= 9; ++k) {
          c[1] = x[$k]; c[2] = y[$k]; c[3] = z[$k]
          for (a = 1; a <= 3; ++a) { if (c[a] < lo[a]) lo[a] = c[a]; if (c[a] > hi[a]) hi[a] = c[a] }
        }
        V = (hi[1] - lo[1]) * (hi[2] - lo[2]) * (hi[3] - lo[3]) / 2
        for (k = 4; k <= 9; ++k) m[$k] += V / 6
        next
      }
      FILENAME ~ /elmt$/ { next }
      function flush() { if (record) printf "%.6e\n", q; record = 0 }
      /^Current time/ { flush(); q = 0; record = 1; next }
      /^[0-9]/ && NF >= 18 && $2 > 1e-9 && $2 < 0.01 - 1e-9 { q += $18 * m[$1] }
      END { flush() }' charge.pts charge.elmt femCHARGE_results.dat) \
      <(grep '^By Particles: ' charge.out | awk '{ print $NF }'))
    echo "$label: the field's and the particles' charge:" \
      "$(sed -n '1p;$p' <<< "$charges" | tr '\n' ' ')"
    awk 'NF == 2 && $2 < 0 { d = $1 / $2 - 1; if (d < 0) d = -d; if (d <= 0.02) good++ }
         END { exit !(good == 20 && NR == 20) }' <<< "$charges" ||
      fail "$label: the field holds not the particles' charge within 2 % at every step:" \
        "$(tr '\n' ';' <<< "$charges")"
    # Nor does the log say that the charge is below what the solver resolves.
    said=$(grep -c "^Potential Solver: the plasma's charge is below what the solver resolves" \
      charge.out)
    ((said == 0)) || fail "$label: the log says $said times that the charge is not resolved"
  done << 'CASES'
tet 10 10 3e10
tet 1 0 3e10
tet 0 100 1e6
tet 0 100 1e4
tet 100 0 1e4
hex 0 100 1e6
hex 0 100 1e4
prism 0 100 1e6
prism 0 100 1e4
CASES
fi

# A plain field step beside the same held potentials: a plate capacitor of 0 and 100 V (a box of
# 20 x 20 x 10 mm, the plates at z = 0 and z = 10 mm) with a volume source in a weakly conducting
# dielectric and no plasma, at Tolerance = 1e-14. The source's charge outweighs by far what the
# rows' rounding leaves of the held potentials' field, so every step makes one potential solve,
# on any number of processes and every element family: solving again for a rounding residual
# some 1e-12 of the step's charge would double or treble the step's cost for digits no result
# shows.
for kind in tet hex prism; do
  enter_new_case
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind "$kind" --cells 6 6 6 \
    --size 0.02 0.02 0.01 --out . > /dev/null || fail "the plates mesh could not be written"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  {
    printf 'Intervals = 4\nSizes = 1.0\nOutput = 4\nTolerance = 1e-14\nMaxIter = 2000\n'
    printf 'Source 1 = Analytic 1e-3\nBody 1 = 1 1\nMaterial 1 = 3.0 1e-12 2e7 0 1\n'
    for b in 1 2 3 4; do echo "Boundary $b = Null"; done
    printf 'Boundary 5 = 0\nBoundary 6 = 100\n'
  } > charge.call
  run_plexa < /dev/null
  status=$?
  ((status == 0)) || fail "plates, $kind: the run exited with status $status"
  # The solves of each step's potential: those between its "Starting Potential Solver" and its
  # first gradient solve, each of which logs its first iteration.
  solves=$(awk '/^Starting Potential Solver/ { on = 1; n = 0; next }
                on && /^Starting Grad Solver 1/ { printf "%d ", n; on = 0; next }
                on && /Iteration 1 Error/ { ++n }' charge.out)
  echo "plates, $kind: potential solves per step: $solves"
  [[ $solves == "1 1 1 1 " ]] ||
    fail "plates, $kind: the steps make $solves potential solves, not one each"
done

finish
