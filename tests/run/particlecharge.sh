# The particles' charge in the field on every element shape and process count.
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

finish
