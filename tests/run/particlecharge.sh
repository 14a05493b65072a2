# The particles' charge in the field on every element shape and process count: the charge of the
# particles in the volume, every step's at a practical tolerance beside held potentials, and that
# of the particles a blocked body took and keeps.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# 1. An electron plasma fills the grounded cube of 1 cm (6 cells a side), a "PIC_Source" whose
# particles the walls reflect; the same body carries an "Analytic" source of the opposite charge,
# e n spread over the one step of 0.1 ns (48.065 C/(m^3 s) for 3e10 m^-3), in which the electrons
# move some 0.04 mm or less. The field is linear in its sources, so the centre stands at the
# difference of what each gives alone: 0 when the field takes in the particles' whole charge. The
# centre of the plasma alone stands near 0.0562128 rho a^2 / eps0 (the Fourier series of the
# Dirichlet problem: -3.05e-3 V at 3e10 m^-3); the two must cancel to 1 % of that on every
# element shape. Hexahedra that hand the field half of the particles' charge leave the centre at
# +1.6e-3 V. The deck is the default one: no screening is asked for, so the cold, dense cloud
# (1e12 m^-3 at 1 meV, a Debye length of 0.24 mm, a seventh of a cell) puts its whole charge in
# the field as well; one that screened the charge below the element size would keep a quarter of
# it on tetrahedra and a twenty-fifth on hexahedra, and leave the centre near +0.08 V. On one and
# two processes.
if ((procs <= 2)); then
  while read -r kind density temperature; do
    plasma_cube 6 1e-10 "$kind"
    electron_plasma 100000 "$density" "$temperature"
    sed -i 's/^Body 1 = .*/Body 1 = 1 1 2/' charge.call
    printf 'Source 2 = Analytic %s\nDeterministic = True\n' \
      "$(awk -v n="$density" 'BEGIN { printf "%.10g", 1.602176634e-19 * n / 1e-10 }')" >> charge.call
    run_plexa < /dev/null
    status=$?
    ((status == 0)) || fail "$kind, $density m^-3: the run exited with status $status"
    centre=$(node_potential 0.005 0.005 0.005)
    alone=$(awk -v n="$density" \
      'BEGIN { print 0.0562128 * 1.602176634e-19 * n * 1e-4 / 8.8541878128e-12 }')
    echo "$kind, $density m^-3 at $temperature eV: the plasma and the opposite charge leave the" \
      "centre at $centre V (the plasma alone about -$alone V)"
    awk -v v="$centre" -v a="$alone" 'BEGIN { exit !(v != "" && v < 0.01 * a && v > -0.01 * a) }' ||
      fail "$kind, $density m^-3 at $temperature eV: the particles' charge and its opposite" \
        "leave the centre at '$centre' V, not 0"
  done << 'CASES'
tet 3e10 1
hex 3e10 1
prism 3e10 1
tet 1e12 1e-3
hex 1e12 1e-3
CASES
fi

# 2. The particles' charge in the field at a practical tolerance, step after step, beside held
# potentials that outweigh it by far. A slab of 10 x 4 x 4 mm (tetrahedra or hexahedra, 1 mm
# cells) has its ends held (its sides without a condition); electrons at 0.1 eV fill the middle of
# it (pic_initial.dat), far enough from the ends that none comes near a held node in the 20 steps
# of 0.1 ns. By Gauss's law the charge the field holds is that of the particles: the sum over the
# free nodes of eps K phi, the charge density the run writes (ChargeDens, eps K phi over the
# node's volume) times that volume (a quarter of each tetrahedron at the node, an eighth of each
# hexahedron). It must be the particles' charge (charge.out) within 2 % after every step, at
# Tolerance = 1e-10: electrons of 3e10 m^-3 with both ends at 10 V (a plasma at a body's
# potential), and with 1 V across the slab; and a dilute plasma, 1e6 and 1e4 m^-3 (a fraction of
# one electron in the slab), with both ends at 100 V, whose charge is below 1e-10 of what the held
# values put in the field. A solve judged against the whole right-hand side, which the held values fill, leaves
# the field 20 to 30 times the particles' charge in the first, and 2 to 8 % short of it in the
# second. A first step solved to the tolerance of its whole change, the vacuum field, leaves a
# residual that no later step sees, some 2.5e-21 C with 100 V across the slab: a third of the
# plasma's charge at 1e6 m^-3, 30 times that at 1e4. Where even the rows' rounding beside the held
# values outweighs a fiftieth of the plasma's charge (1e4 m^-3 on tetrahedra: the field then holds
# it to some 10 %), the log says so once instead.
if ((procs <= 2)); then
  while read -r kind low high density; do
    slab_case 10 0.01 0.004 4 "$kind"
    {
      printf 'Intervals = 20\nSizes = 1e-10\nOutput = 1\nTolerance = 1e-10\n'
      printf 'Boundary 1 = %s\nBoundary 2 = %s\n' "$low" "$high"
      for b in 3 4 5 6; do echo "Boundary $b = Null"; done
      printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
      printf 'PIC_Body 1 = Reflect 1 0\nPIC_Fixed_DT = 1e-10\n'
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
      FILENAME ~ /elmt$/ { next }
      function flush() { if (record) printf "%.6e\n", q; record = 0 }
      /^Current time/ { flush(); q = 0; record = 1; next }
      /^[0-9]/ && NF >= 18 && $2 > 1e-9 && $2 < 0.01 - 1e-9 { q += $18 * m[$1] }
      END { flush() }' charge.pts charge.elmt femCHARGE_results.dat) \
      <(grep '^By Particles: ' charge.out | awk '{ print $NF }'))
    echo "$label: the field's and the particles' charge:" \
      "$(sed -n '1p;$p' <<< "$charges" | tr '\n' ' ')"
    # Or, where the plasma's charge is below what the solver resolves beside the held values, the
    # log says so, once.
    said=$(grep -c "^Potential Solver: the plasma's charge is below what the solver resolves" \
      charge.out)
    awk 'NF == 2 && $2 < 0 { d = $1 / $2 - 1; if (d < 0) d = -d; if (d <= 0.02) good++ }
         END { exit !(good == 20 && NR == 20) }' <<< "$charges" || ((said == 1)) ||
      fail "$label: the field holds not the particles' charge within 2 % at every step, and the" \
        "log does not say once why: $(tr '\n' ';' <<< "$charges")"
    ((said <= 1)) || fail "$label: the log says $said times that the charge is not resolved"
  done << 'CASES'
tet 10 10 3e10
tet 1 0 3e10
tet 100 100 1e6
tet 100 100 1e4
hex 100 100 1e6
hex 100 100 1e4
CASES
fi

# 3. The charge of electrons absorbed in a blocked body that is a "ParticlePIC" source, kept by
# the body. The middle third of the cube (body 2, the elements whose centroid lies in it) blocks
# the electrons (30 eV, a density of 3e10 m^-3 outside it) and takes every one that reaches it,
# its charge booked in the element it reached; the walls reflect them (loss surfaces that take
# none), so the charge the particles lose is the charge the block holds. The block conducts
# (1 S/m: eps0 / sigma is a hundredth of the step), so it stands at one potential, its charge over
# its capacitance. Three updates of one particle step of 1 ns. After each, the charge the block
# collected so far is the particles' charge at the start, e n times the volume outside the block,
# less their charge then (charge.out); it over the centre's potential is the block's capacitance,
# the same after every update within 5 % (the charge a step brings adds to what the block held;
# the first comes out some 1.6 % below the others), and between
# that of the cube alone in space, 0.6607 4 pi eps0 a = 2.45e-13 F, and that of the sphere around
# it inside the sphere within the walls, 7.6e-13 F (the field finds 4.9e-13 F). A block that held
# only the latest step's charge would seem to grow to 1e-12 F and more as the steps go on. Each
# process books the electrons it moved: on several processes the field must hold the sum of all,
# once, and the centre stand where it stands on one process, within the noise of the particles
# taken (a step's electrons missing from the rows of the other processes, or taken off twice in
# the next update, leave it 50 % to 250 % away).

# blocked_cube PROCESSES [KIND] [CONDUCTIVITY]: a fresh case of the cube of tetrahedra (or of the
# box-mesh generator's KIND) with the block, whose material conducts 1 S/m (or CONDUCTIVITY), run
# on PROCESSES processes.
blocked_cube() {
  plasma_cube 6 1e-9 "${2:-tet}"
  awk 'NR == FNR { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
       { cx = cy = cz = 0; n = NF - 3
         for (k = 4; k <= NF; ++k) { cx += x[$k]; cy += y[$k]; cz += z[$k] }
         inside = 1; c[1] = cx / n; c[2] = cy / n; c[3] = cz / n
         for (a = 1; a <= 3; ++a) if (c[a] < 1 / 300 || c[a] > 2 / 300) inside = 0
         if (inside) $2 = 2
         print }' charge.pts charge.elmt > block.elmt
  mv block.elmt charge.elmt
  sed -i -e 's/^Intervals = .*/Intervals = 3/' -e 's/^Source 1 = .*/Source 1 = Analytic 0/' \
    charge.call
  printf '%s\n' 'Tolerance = 1e-12' 'Source 2 = ParticlePIC' "Material 2 = 1 ${3:-1} 0 0 0" \
    'Body 2 = 2 2' 'PIC_Body 1 = Reflect 1 1' 'PIC_Body 2 = Reflect -2 0' 'PIC_Fixed_DT = 1e-9' \
    'Deterministic = True' >> charge.call
  for b in 1 2 3 4 5 6; do echo "PIC_Loss_Surface $b = 1 0"; done >> charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 1 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 3e10' 'Temperature 30' 'Species 1' > environmentsP.dat
  "$mpiexec" -n "$1" "$plexa" > stdout.txt 2> stderr.txt < /dev/null
  status=$?
  ((status == 0)) || fail "the blocked cube on $1 processes exited with status $status"
}

# block_centre: the potential of the cube's centre after each update, one a line.
block_centre() {
  awk '/^[0-9]/ && NF >= 5 && $2 == 0.005 && $3 == 0.005 && $4 == 0.005 { print $5 }' \
    femCHARGE_results.dat
}

# block_capacitance PROCESSES: the block's charge over its potential after each update, one a
# line, checked to be the same after every update and within the bounds.
block_capacitance() {
  local capacitances
  capacitances=$(paste <(grep '^By Particles: ' charge.out | awk '{ print $NF }') <(block_centre) |
    awk '{ q = 1.602176634e-19 * 3e10 * 1e-6 * 26 / 27 + $1
           if ($2 < 0) printf "%.4e\n", q / -$2; else print "none" }')
  echo "the block's capacitance on $1 processes, after each update:" $capacitances
  awk -v list="$capacitances" 'BEGIN { n = split(list, c, " ")
      ok = n == 3
      for (k = 1; k <= n; ++k) {
        if (c[k] == "none" || c[k] < 2.45e-13 || c[k] > 7.6e-13) ok = 0
        d = c[k] - c[1]; if (d < 0) d = -d
        if (d > 0.05 * c[1]) ok = 0
      }
      exit !ok }' ||
    fail "on $1 processes the charge the block collected over its potential is '$capacitances':" \
      "not one capacitance within 2.45e-13 and 7.6e-13 F"
}

blocked_cube 1
read -r -d '' first second third <<< "$(block_centre)"
echo "the block's centre on one process, after each update: $first $second $third V"
awk -v a="$first" -v b="$second" -v c="$third" 'BEGIN { exit !(a < -1e-4 && b < a && c < b) }' ||
  fail "the electrons the block took leave its centre at '$first', '$second', '$third' V," \
    "not below 0 and falling"
block_capacitance 1
if ((procs > 1)); then
  blocked_cube "$procs"
  read -r -d '' first_p second_p third_p <<< "$(block_centre)"
  echo "on $procs processes: $first_p $second_p $third_p V"
  within "$first_p" "$first" 0.1 && within "$second_p" "$second" 0.1 &&
    within "$third_p" "$third" 0.1 ||
    fail "the block's centre stands at '$first_p', '$second_p', '$third_p' V on $procs processes," \
      "at '$first', '$second', '$third' V on one"
  block_capacitance "$procs"
fi

# 4. A blocked body stops the particles whatever its material: an insulating block (conductivity
# 0) takes the same electrons as the conducting one, update by update, on tetrahedra and
# hexahedra. The electrons' 30 eV far outweigh the millivolts either block stands at, so both
# runs draw the same paths; an insulating block that let them through would take none.
# collected: the charge the block took by the end of each update, one a line.
collected() {
  grep '^By Particles: ' charge.out |
    awk '{ printf "%.6e\n", -(1.602176634e-19 * 3e10 * 1e-6 * 26 / 27 + $NF) }'
}
while read -r kind; do
  blocked_cube "$procs" "$kind" 1
  conducting=$(collected)
  blocked_cube "$procs" "$kind" 0
  insulating=$(collected)
  echo "$kind: the charge the conducting block took after each update:" $conducting "C;" \
    "the insulating one:" $insulating "C"
  paste <(echo "$conducting") <(echo "$insulating") |
    awk 'NF == 2 && $1 < 0 { d = $2 / $1 - 1; if (d < 0) d = -d; if (d <= 0.05) good++ }
         END { exit !(good == 3 && NR == 3) }' ||
    fail "$kind: the insulating block took '$(tr '\n' ' ' <<< "$insulating")' C, the" \
      "conducting one '$(tr '\n' ' ' <<< "$conducting")' C"
done << 'CASES'
tet
hex
CASES

finish
