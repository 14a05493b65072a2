# The collision frequency of particle electrons on a constant cross-section, with the collisions
# of each particle and with the element's rate coefficient (per-particle collisions off): the
# plasma's conductivity in a coupled run (conducting.sh) is the Drude value of a Maxwellian's.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"
source "$(dirname "$0")/conducting.sh"

# A constant cross-section of 1e-19 m^2, given by two rows (0.01 and 1000 eV): the collision
# frequency of electrons of kT = 1 eV is n_gas sigma <v>, <v> = sqrt(8 kT / (pi m)) =
# 6.692e5 m/s for a Maxwellian, so a gas of 2.6281e22 m^-3 gives a mobility of 100 m^2/(V s), a
# tenth of the cap, and electrons of 1e15 m^-3 conduct e n 100 = 1.602e-2 S/m, the material's
# value: the centre stands at half the material's potential, on tetrahedra and on hexahedra, in
# both modes. (The particles' energies, drawn from the model's sampler rather than a Maxwellian,
# move some 4 % faster on average, which the centre feels as 2 %.) An element rate that took the exponential of the two rows at their midpoint,
# 500 eV, would leave the electrons without collisions, at the mobility cap; one taken at a
# temperature of the mean energy, 1.5 kT, would collide sqrt(1.5) times too often.
material_centre tet
material_centre hex
while IFS='|' read -r label scatter mesh; do
  conducting_cube pic 1 2.6281e22 20000 1e15 $'0.01 1e-19\n1000 1e-19' "$mesh"
  printf 'Source 2 = PIC_Conductivity\n' >> charge.call
  [[ $scatter == element ]] && printf 'PIC_Particle_Scatter = False\n' >> charge.call
  run_at_half "$label" "$mesh"
  mobility=$(awk '/^Max mobility for PIC species 0: / { m = $NF } END { print m }' charge.out)
  echo "$label: the centre at $(node_potential 0.005 0.005 0.005) V (the material alone" \
    "${alone[$mesh]} V), the largest mobility $mobility m^2/(V s)"
  awk -v m="$mobility" 'BEGIN { exit !(m != "" && m > 50 && m < 200) }' ||
    fail "$label: the largest mobility is '$mobility' m^2/(V s), not about 100"
done << 'CASES'
per particle, tetrahedra|particle|tet
per element, tetrahedra|element|tet
per particle, hexahedra|particle|hex
per element, hexahedra|element|hex
CASES

finish
