# The potential the sheaths of a "Bulk Sheath Model" surface give its wall is the plasma's potential
# at the sheaths' bulk edge, a distance set by the plasma: it is the same whichever elements the
# mesh is made of and however fine it is.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/plasmacube.sh"

# A slab 4 m long along x and 1.6 m square across, its x-low end (boundary 1, 10 V behind the
# sheath) the sheath surface, its x-high end held at -20 V and its sides Null, in a plasma of
# electrons and protons (1e8 m^-3, 0.005 eV: the Debye length is 3.7 cm, the sheath in front of a
# wall above the plasma five of them, 19 cm, thinner than the 0.2 m and more of the wall's first
# elements). The wall starts at 0 V; each update gives it the potential 19 cm in front of it in the
# field of the update before, the field of a plane capacitor: after three it is near -1.8 V, on
# any element family, with elements of 0.67 m or 0.33 m, uniform or growing from 0.6 to 1.4 times
# their size along each axis. The particles' density and temperature, from which the sheath takes
# its thickness, scatter by some per cent between runs: held to 10 %.
#
# wall_potential KIND CELLS GRADED: the mean potential the sheaths give the wall's nodes in the
# third record.
wall_potential() {
  slab_case "$2" 4 1.6 2 "$1"
  if [[ $3 == graded ]]; then
    awk -v CONVFMT=%.17g '
      NR == FNR { for (a = 3; a <= 5; ++a) if ($a > top[a]) top[a] = $a; next }
      { for (a = 3; a <= 5; ++a) if (top[a] > 0) $a = $a * (0.6 + 0.4 * $a / top[a]); print }' \
      charge.pts charge.pts > graded.pts
    mv graded.pts charge.pts
  fi
  {
    printf 'Intervals = 3\nSizes = 1e-7\nOutput = 1\nTolerance = 1e-12\n'
    printf 'Boundary 1 = 10\nBoundary 2 = -20\n'
    for b in 3 4 5 6; do echo "Boundary $b = Null"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 1 0 0\nPIC Sheath Model 1 = 20 0\nBulk Sheath Model = True\n'
  } > charge.call
  printf '%s\n' 'PIC Grid 8 4 4' 'Environments 2 20000 0 0 0 0' 'Maxwellian electrons' \
    'Density 1e8' 'Temperature 0.005' 'Species 1' 'Maxwellian protons' 'Density 1e8' \
    'Temperature 0.005' 'Species 2 1 1 1' > environmentsP.dat
  run_plexa || { fail "$1 $2 $3: the run exited with status $?" >&2; return; }
  awk '/^Current time:/ { ++record } record == 3 && /^[0-9]/ && $2 == 0 { sum += $5; ++n }
       END { if (n > 0) printf "%.6g\n", sum / n }' sheathSURFACE_results.dat
}

declare -A wall
for kind in tet hex prism; do
  for mesh in "6 uniform" "6 graded" "12 uniform"; do
    read -r cells grading <<< "$mesh"
    wall[$kind $cells $grading]=$(wall_potential "$kind" "$cells" "$grading")
    echo "$kind, $cells cells, $grading: the wall at ${wall[$kind $cells $grading]} V"
  done
done

# within A B: A and B differ by no more than 10 % of the larger, and are below -1 V.
within() {
  awk -v a="$1" -v b="$2" 'function abs(v) { return v < 0 ? -v : v }
    BEGIN { big = abs(a) > abs(b) ? abs(a) : abs(b)
            exit !(a != "" && b != "" && a < -1 && b < -1 && abs(a - b) <= 0.1 * big) }'
}
for mesh in "6 uniform" "6 graded" "12 uniform"; do
  for kind in hex prism; do
    within "${wall[tet $mesh]}" "${wall[$kind $mesh]}" ||
      fail "$mesh: the wall at ${wall[tet $mesh]} V on tetrahedra, ${wall[$kind $mesh]} V on $kind"
  done
done
for kind in tet hex prism; do
  within "${wall[$kind 6 uniform]}" "${wall[$kind 12 uniform]}" ||
    fail "$kind: the wall at ${wall[$kind 6 uniform]} V with 6 cells, ${wall[$kind 12 uniform]} V with 12"
done

finish
