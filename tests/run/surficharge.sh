# A "Surf_I_Charge" boundary of the field mesh holds each of its nodes at the potential of the
# surface-charging elements around the nearest surface node, weighted by 1 / conductivity (a
# conductor counts as 1e6 S/m): where a dielectric element meets conductors, the dielectric's
# potential holds the node.
#
# The field mesh is a box of 1 m in 4 x 4 x 4 hexahedra whose x-low side is the Surf_I_Charge
# boundary; the surface mesh is the cube of surfcharge.sh on the same corners: a Kapton layer on
# top (z = 1), aluminium elsewhere, charged by a tribo current on the Kapton. The field steps run
# every 10 s for 100 s while surface charging steps by 1 s and records every step. An interior
# node of the x-low side next to the bottom corners (z = 0.25) sees only aluminium and stands at
# the cube's ground; one next to the top corners (z = 0.75) sees Kapton and aluminium and stands
# at the Kapton's potential, some 20 V above the ground. At the last field step both agree with
# one recent surface record. Cut the hand-over and both stay at 0 V.
source "$(dirname "$0")/lib.sh"
procs=$1

enter_new_case
"${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind hex --cells 4 4 4 --size 1 1 1 \
  --out . > /dev/null || fail "the box mesh could not be written"
printf 'FEM TRUE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' \
  > globalSim.dat
{
  printf 'Intervals = 10\nSizes = 10\nOutput = 1\nBoundary 1 = Surf_I_Charge\n'
  for b in 2 3 4 5 6; do echo "Boundary $b = 0"; done
  printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
} > charge.call
printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
printf 'a = 1\nb = 1\nN = 100\nT = 100\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
printf 'Limits\nStability 3\n' > chargeLimit.dat
unit_cube_surface

run_plexa
status=$?
((status == 0)) || fail "the run exited with status $status"
expect_line charge.out "FEM Solver Exiting Correctly"
expect_line charge.out "Surface Charging Exiting Correctly"

source "$(dirname "$0")/plasmacube.sh"
ground=$(node_potential 0 0.5 0.25)
kapton=$(node_potential 0 0.5 0.75)
# The surface record whose aluminium ground is nearest the node beside the bottom corners: its
# time, ground and mean Kapton potential.
read -r when Vg Vk <<< "$(awk -v v="${ground:-0}" '
  function report() { if (n > 0) { d = g - v; if (d < 0) d = -d
                                    if (best == "" || d < best) { best = d; out = t " " g " " k / n } } }
  /^Current time:/ { report(); t = $3; n = 0; k = 0 }
  /^Aluminium/ { g = $2 }
  /^Kapton/ { k += $2; n += 1 }
  END { report(); print out }' plexaSURF_results.dat)"
within "$ground" "$Vg" 1e-6 ||
  fail "the node beside aluminium stands at '$ground' V, no surface record has that ground"
within "$kapton" "$Vk" 1e-6 ||
  fail "the node beside the Kapton stands at '$kapton' V, not at its $Vk V (ground $Vg V)"
awk -v t="${when:-0}" 'BEGIN { exit !(t >= 80) }' ||
  fail "the field's last step held the surface potentials of ${when:-no} s, not of a recent step"

finish
