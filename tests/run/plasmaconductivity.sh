# The plasma's conductivity in a coupled run: the particle model's electrons conduct the charge of a
# volume source to the grounded walls. Its own script: each particle step of 1 s takes a while.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# The electrons collide rarely with a thin background gas, so their
# mobility is the cap of 1e3 m^2/(V s) and the plasma conducts sigma = 1e3 e n = 1.602e-6 S/m. A
# volume source of 0.285 C/(m^3 s) in the grounded cube then settles, within two steps of 1 s
# (each far longer than eps0 / sigma = 5.5 us), at the potential of the steady conduction problem
# sigma lap(phi) = -S: 0.0562128 S a^2 / sigma = 1.000 V at the centre (the mesh of 4 cells a side
# gives some 8 % less). Without the plasma's conductivity the charge only piles up (3e5 V and more).
plasma_cube 4 1
electron_plasma 2000 1e10 1
sed -i -e 's/^Intervals = .*/Intervals = 2/' -e 's/^Body 1 = .*/Body 1 = 1 1 2/' \
  -e 's/^Source 1 = .*/Source 1 = Analytic 0.285/' charge.call
printf 'Source 2 = PIC_Conductivity\nPIC_Fixed_DT = 1\nImport Fluid Rates = True\n' >> charge.call
printf '%s\n' 'Number of Rates 1' 'Gas' 'Background Gases 1' '1e19' '--' '--' \
  'Species Threshold Background Fluid Particle' '1 0 1' 'Final states' '--' \
  '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0' 'Energy Cross-section' '--' '0.01 1e-25' \
  '1000 1e-25' '-99 -99' > charge.scattering.rates
run_plexa
status=$?
((status == 0)) || fail "the conducting plasma run exited with status $status"
grep -qx 'Max mobility for PIC species 0: 1\.0*e+03' charge.out ||
  fail "charge.out does not give the electrons the capped mobility 1e3"
centre=$(node_potential 0.005 0.005 0.005)
within "$centre" 1.0 0.12 || fail "the conducting plasma's centre stands at '$centre' V, not near 1 V"

finish
