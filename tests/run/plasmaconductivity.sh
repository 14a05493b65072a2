# The plasma's conductivity in a coupled run: the electrons of the particle model, or of the fluid
# model, conduct the charge of a volume source to the grounded walls alongside the material.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

source "$(dirname "$0")/conducting.sh"

# The electrons (1e14 m^-3, 1 eV) collide rarely with a thin background gas, so their mobility is
# the cap of 1e3 m^2/(V s) and they conduct sigma = 1e3 e n = 1.602e-2 S/m, as much as the
# material of the cube: the centre stands at half the potential of the run without them.
material_centre tet

while IFS='|' read -r label kind species source line results; do
  conducting_cube "$kind" "$species"
  printf 'Source 2 = %s\n' "$source" >> charge.call
  run_at_half "$label"
  grep -qx "$line" charge.out || fail "$label: charge.out has no line matching '$line'"
  # The plasma's conductivity is worked out once a step, after the step's particles or fluid.
  count=$(grep -c '^Max plasma conductivity: ' charge.out)
  [[ $count == 2 ]] || fail "$label: the plasma conductivity was worked out $count times in 2 steps"
  # The field and the plasma describe the same time: the records of both stand at the ends of the
  # two steps of 10 ns.
  for file in femCHARGE_results.dat $results; do
    clock=$(awk '/^Current time/ { printf "%s%g", n++ ? " " : "", $NF }' "$file")
    [[ $clock == "1e-08 2e-08" ]] || fail "$label: $file records the times '$clock', not 1e-08 2e-08"
  done
done << 'CASES'
particle electrons|pic|1|PIC_Conductivity|Max mobility for PIC species 0: 1\.0*e+03|picCHARGE_results.dat
fluid electrons|fluid|-1|Fluid_Conductivity|Max plasma conductivity: 1\.60*2.*e-02|
CASES

# A gas dense enough that the electrons' mobility is set by their collisions, with a cross-section
# falling as 1/v, sigma = 1e-19 m^2 (1 eV / E)^(1/2): sigma v = 1e-19 sqrt(2 e / m) =
# 5.931e-14 m^3/s at every energy, so the collision frequency nu = n_gas sigma v is the same for
# every electron whatever the distribution of their energies, and the Drude mobility e / (m nu)
# holds exactly. A gas of 2.9655e22 m^-3 collides at nu = 1.7588e9 s^-1, a mobility of
# 100 m^2/(V s), a tenth of the cap, and electrons of 1e15 m^-3 conduct e n 100 = 1.602e-2 S/m, the
# material's value: the centre stands at half the material's potential again. So it does with the
# collisions of each particle and with the element's rate coefficient (per-particle collisions
# off), and with twice as many particles: the collision frequency is a mean over the particles, not
# a count of their collisions.
#
falling=$(awk 'BEGIN { for (E = 0.01; E < 200; E *= 1.05) printf "%.6g %.6g\n", E, 1e-19 / sqrt(E) }')
while IFS='|' read -r label particles scatter; do
  conducting_cube pic 1 2.9655e22 "$particles" 1e15 "$falling"
  printf 'Source 2 = PIC_Conductivity\n' >> charge.call
  [[ $scatter == element ]] && printf 'PIC_Particle_Scatter = False\n' >> charge.call
  run_at_half "$label"
  mobility=$(awk '/^Max mobility for PIC species 0: / { m = $NF } END { print m }' charge.out)
  awk -v m="$mobility" 'BEGIN { exit !(m != "" && m > 50 && m < 200) }' ||
    fail "$label: the largest mobility is '$mobility' m^2/(V s), not about 100"
done << 'CASES'
per particle, 20000|20000|particle
per particle, 40000|40000|particle
per element, 20000|20000|element
per element, 40000|40000|element
CASES

finish
