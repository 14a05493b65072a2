# The particles' charge in the field on every element shape and process count: the charge of the
# particles in the volume, and of those a blocked body took.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# 1. An electron plasma of 3e10 m^-3 at 1 eV fills the grounded cube of 1 cm (6 cells a side), a
# "PIC_Source" whose particles the walls reflect; the same body carries an "Analytic" source of
# the opposite charge, e n spread over the one step of 0.1 ns (48.065 C/(m^3 s)), in which the
# electrons move some 0.04 mm. The field is linear in its sources, so the centre stands at the
# difference of what each gives alone: 0 when the field takes in the particles' whole charge. The
# centre of the plasma alone stands near 0.0562128 rho a^2 / eps0 = -3.05e-3 V (the Fourier
# series of the Dirichlet problem); the two must cancel to 1 % of that on every element shape.
# Hexahedra that hand the field half of the particles' charge leave the centre at +1.6e-3 V. On
# one and two processes.
if ((procs <= 2)); then
  while read -r kind; do
    plasma_cube 6 1e-10 "$kind"
    electron_plasma 100000 3e10 1
    sed -i 's/^Body 1 = .*/Body 1 = 1 1 2/' charge.call
    printf 'Source 2 = Analytic 48.06529902\nDeterministic = True\n' >> charge.call
    run_plexa < /dev/null
    status=$?
    ((status == 0)) || fail "$kind: the run exited with status $status"
    centre=$(node_potential 0.005 0.005 0.005)
    echo "$kind: the plasma and the opposite charge leave the centre at $centre V"
    awk -v v="$centre" 'BEGIN { exit !(v != "" && v < 3.05e-5 && v > -3.05e-5) }' ||
      fail "$kind: the particles' charge and its opposite leave the centre at '$centre' V, not 0"
  done << 'CASES'
tet
hex
prism
CASES
fi

# 2. The charge of electrons absorbed in a blocked body that is a "ParticlePIC" source. The middle
# third of the cube (body 2, the elements whose centroid lies in it; a little conducting, so that
# the particles meet its elements) blocks the electrons (1e5 particles, 30 eV) and takes every one
# that reaches it, its charge booked in the element it reached; the walls take them too. Two
# updates of one particle step of 1 ns: after each the field holds the electrons the block took,
# so its centre stands below 0 V (some -0.66 mV, then -0.16 mV as the population thins). Each
# process books the electrons it moved: on several processes the field must hold the sum of all,
# once, and the centre stand where it stands on one process, within the noise of the particles
# taken (2 % after the first step, 4 % after the second; a step's electrons missing from the rows
# of the other processes, or taken off twice in the next update, leave it 50 % to 250 % away).

# blocked_cube PROCESSES: a fresh case of the cube with the block, run on PROCESSES processes.
blocked_cube() {
  plasma_cube 6 1e-9
  awk 'NR == FNR { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
       { cx = cy = cz = 0; n = NF - 3
         for (k = 4; k <= NF; ++k) { cx += x[$k]; cy += y[$k]; cz += z[$k] }
         inside = 1; c[1] = cx / n; c[2] = cy / n; c[3] = cz / n
         for (a = 1; a <= 3; ++a) if (c[a] < 1 / 300 || c[a] > 2 / 300) inside = 0
         if (inside) $2 = 2
         print }' charge.pts charge.elmt > block.elmt
  mv block.elmt charge.elmt
  sed -i -e 's/^Intervals = .*/Intervals = 2/' -e 's/^Source 1 = .*/Source 1 = Analytic 0/' \
    charge.call
  printf '%s\n' 'Tolerance = 1e-12' 'Source 2 = ParticlePIC' 'Material 2 = 1 1e-6 0 0 0' \
    'Body 2 = 2 2' 'PIC_Body 1 = Reflect 1 1' 'PIC_Body 2 = Reflect -2 0' 'PIC_Fixed_DT = 1e-9' \
    'Deterministic = True' >> charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 1 100000 0 0 0 0' 'Maxwellian electrons' \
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

blocked_cube 1
read -r -d '' first second <<< "$(block_centre)"
echo "the block's centre on one process, after each update: $first $second V"
awk -v a="$first" -v b="$second" 'BEGIN { exit !(a < -1e-4 && b < -1e-5) }' ||
  fail "the electrons the block took leave its centre at '$first', '$second' V, not below 0"
if ((procs > 1)); then
  blocked_cube "$procs"
  read -r -d '' first_p second_p <<< "$(block_centre)"
  echo "on $procs processes: $first_p $second_p V"
  within "$first_p" "$first" 0.1 && within "$second_p" "$second" 0.2 ||
    fail "the block's centre stands at '$first_p', '$second_p' V on $procs processes, at '$first', '$second' V on one"
fi

finish
