# Helpers of the whole runs on a grounded cube whose plasma conducts alongside its material
# (plasmaconductivity.sh, collisionrates.sh); sourced after lib.sh and plasmacube.sh.

# The material of the cube conducts sigma = 1.602e-2 S/m. A volume source of 285 C/(m^3 s) in the
# grounded cube settles, within a step of 10 ns (some 18 times eps0 / sigma), at the steady
# potential of sigma lap(phi) = -S. A plasma that conducts as much doubles the conductivity, so
# the centre stands at half the potential of the run without it; the potential energy of an
# electron there stays far below its 1 eV (a few per cent of its density moves).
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

