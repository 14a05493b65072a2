# The particles' charge in the field on every element shape and process count: the charge of the
# particles in the volume, and that of the particles a blocked body took and keeps.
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

# 2. The charge of electrons absorbed in a blocked body that is a "ParticlePIC" source, kept by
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

finish
