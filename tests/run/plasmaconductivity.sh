# The plasma's conductivity in a coupled run: the electrons of the particle model, or of the fluid
# model, conduct the charge of a volume source to the grounded walls alongside the material.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# The electrons (1e14 m^-3, 1 eV) collide rarely with a thin background gas, so their mobility is
# the cap of 1e3 m^2/(V s) and they conduct sigma = 1e3 e n = 1.602e-2 S/m. The material of the
# cube conducts as much. A volume source of 285 C/(m^3 s) in the grounded cube settles, within a
# step of 10 ns (some 18 times eps0 / sigma), at the steady potential of sigma lap(phi) = -S. The
# plasma's part doubles the conductivity, so the centre stands at half the potential of the run
# without it; the potential energy of an electron there stays far below its 1 eV (a few per cent
# of its density moves).
sigma=1.602177e-2

# conducting_cube KIND SPECIES [GAS PARTICLES DENSITY ROWS MESH]: a fresh case of the cube with
# the source and the material's conductivity; KIND pic gives it the particle electrons (PARTICLES
# of them, 20000 by default, of DENSITY, 1e14 m^-3 by default), fluid the fluid electrons
# (static). GAS is the background gas's density, 1e21 m^-3 by default; ROWS the gas's
# cross-section table (lines "energy [eV] sigma [m^2]"), a constant 1e-19 m^2 by default; MESH the
# box-mesh generator's kind of element, tetrahedra by default.
conducting_cube() {
  local gas=${3:-1e21} particles=${4:-20000} density=${5:-1e14}
  local rows=${6:-$'0.01 1e-19\n1000 1e-19'}
  plasma_cube 4 1e-8 "${7:-tet}"
  sed -i -e 's/^Intervals = .*/Intervals = 2/' -e 's/^Body 1 = .*/Body 1 = 1 1 2/' \
    -e 's/^Source 1 = .*/Source 1 = Analytic 285/' \
    -e "s/^Material 1 = .*/Material 1 = 1 $sigma 0 0 0/" charge.call
  printf 'Import Fluid Rates = True\n' >> charge.call
  # Electrons on a background gas of 1e21 m^-3 with a cross-section of 1e-19 m^2: species 1 of
  # the particle model, or (-1) fluid component 1. A particle electron meets the gas once in some
  # 17 ns.
  printf '%s\n' 'Number of Rates 1' 'Gas' 'Background Gases 1' "$gas" '--' '--' \
    'Species Threshold Background Fluid Particle' "$2 0 1" 'Final states' '--' \
    '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0' 'Energy Cross-section' '--' "$rows" \
    '-99 -99' > charge.scattering.rates
  if [[ $1 == pic ]]; then
    electron_plasma "$particles" "$density" 1
    printf 'PIC_Fixed_DT = 1e-8\n' >> charge.call
  else
    printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
      > globalSim.dat
    printf 'Neighbor none\nESD FALSE\nModels fluid TRUE\n' >> globalSim.dat
    cat >> charge.call << 'DECK'
FluidComps = 1
1 Fluid_Particle_Mass = 9.10938356e-31
1 Fluid_Particle_Charge = -1
InitTemp 1 = 11604.5
InitDens 1 = 9.10938356e-17
InitVx 1 = 0
InitVy 1 = 0
InitVz 1 = 0
1 Fluid_Body 1 = 1 1 1 1 1
1 Fluid Material 1 = 1e-5 1e-6
FluidInter = 1
FluidStep = 1
FluidOut = 1
Fluid Static = True
DECK
  fi
}

# material_centre MESH: the centre of the run without the plasma's part on the box-mesh
# generator's MESH, into alone[MESH].
declare -A alone
material_centre() {
  conducting_cube pic 1 "" "" "" "" "$1"
  sed -i 's/^Body 1 = .*/Body 1 = 1 1/' charge.call
  run_plexa < /dev/null
  local status=$?
  ((status == 0)) || fail "$1: the run without plasma conductivity exited with status $status"
  alone[$1]=$(node_potential 0.005 0.005 0.005)
  [[ -n ${alone[$1]} ]] || fail "$1: the run without plasma conductivity left no centre potential"
}
material_centre tet
material_centre hex

# run_at_half LABEL [MESH]: runs the case; the plasma conducts as much as the material, so the
# centre stands at half the potential of the run without it on the same MESH (tetrahedra by
# default).
run_at_half() {
  run_plexa < /dev/null
  local status=$?
  ((status == 0)) || fail "$1: the run exited with status $status"
  local centre reference=${alone[${2:-tet}]}
  centre=$(node_potential 0.005 0.005 0.005)
  within "$centre" "$(awk -v a="$reference" 'BEGIN { print a / 2 }')" 0.05 ||
    fail "$1: the centre stands at '$centre' V, not at half the material's '$reference' V"
}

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
# The same with a constant cross-section of 1e-19 m^2, given by two rows (0.01 and 1000 eV): the
# collision frequency of electrons of kT = 1 eV is n_gas sigma <v>, <v> = sqrt(8 kT / (pi m)) =
# 6.692e5 m/s for a Maxwellian, so a gas of 2.6281e22 m^-3 gives the mobility of 100 m^2/(V s)
# again, on tetrahedra and on hexahedra, in both modes. (The particles' energies, drawn from the
# model's sampler rather than a Maxwellian, move some 4 % faster on average, which the centre
# feels as 2 %.) An element rate that took the exponential of the two rows at their midpoint,
# 500 eV, would leave the electrons without collisions, at the mobility cap; one taken at a
# temperature of the mean energy, 1.5 kT, would collide sqrt(1.5) times too often.
falling=$(awk 'BEGIN { for (E = 0.01; E < 200; E *= 1.05) printf "%.6g %.6g\n", E, 1e-19 / sqrt(E) }')
constant=$'0.01 1e-19\n1000 1e-19'
while IFS='|' read -r label particles scatter gas table mesh; do
  rows=$falling
  [[ $table == constant ]] && rows=$constant
  conducting_cube pic 1 "$gas" "$particles" 1e15 "$rows" "$mesh"
  printf 'Source 2 = PIC_Conductivity\n' >> charge.call
  [[ $scatter == element ]] && printf 'PIC_Particle_Scatter = False\n' >> charge.call
  run_at_half "$label" "$mesh"
  mobility=$(awk '/^Max mobility for PIC species 0: / { m = $NF } END { print m }' charge.out)
  awk -v m="$mobility" 'BEGIN { exit !(m != "" && m > 50 && m < 200) }' ||
    fail "$label: the largest mobility is '$mobility' m^2/(V s), not about 100"
done << 'CASES'
per particle, 20000|20000|particle|2.9655e22|falling|tet
per particle, 40000|40000|particle|2.9655e22|falling|tet
per element, 20000|20000|element|2.9655e22|falling|tet
per element, 40000|40000|element|2.9655e22|falling|tet
constant, per particle, tetrahedra|20000|particle|2.6281e22|constant|tet
constant, per element, tetrahedra|20000|element|2.6281e22|constant|tet
constant, per particle, hexahedra|20000|particle|2.6281e22|constant|hex
constant, per element, hexahedra|20000|element|2.6281e22|constant|hex
CASES

finish
