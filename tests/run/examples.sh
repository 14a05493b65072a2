# The worked cases of examples/ run as their READMEs say, shortened to a few steps, so that they
# keep working: each ends with status 0 and the results its README describes. Their meshes are
# what tools/msh2charge.py writes from their Gmsh files.
source "$(dirname "$0")/lib.sh"
procs=$1

# example NAME: a copy of examples/NAME in a new case directory, entered.
example() {
  enter_new_case
  cp -r "$source_dir/examples/$1/." .
  rm -f README.md
}

ran() {  # ran WHAT: the run in the current directory ended well
  run_plexa || fail "$1: status $? ($(head -c 300 stderr.txt))"
  grep -q "AddressSanitizer\|runtime error" stderr.txt && fail "$1 reports a fault"
}

# The satellite, 24 surface steps over 200 s (growing from 1 ms, then 10 s steps), records every
# 10 steps: steps 0, 10 and 20, and the last, the end of the schedule at exactly 200 s (its step,
# 23, is not a multiple of 10). The chassis charges negative; the dark Kapton panel (bottom)
# charges below the aluminium, the sunlit one (top) stays above it.
example satellite
printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
ran satellite
times=$(grep "^Current time: " plexaSURF_results.dat | cut -d' ' -f3)
[[ $(wc -l <<< "$times") == 4 && $(tail -n 1 <<< "$times") == 2.00000000000000e+02 ]] ||
  fail "satellite: records at $(tr '\n' ' ' <<< "$times"), not 4 ending at 200 s"
# Element k of the last record against the height of its centroid (nodes.dat, mesh.dat).
read -r top metal bottom < <(awk '
  FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) z[$1] = $4; next }
  FILENAME == "mesh.dat" { if (FNR > 3 && NF >= 9) h[++n] = (z[$7] + z[$8] + z[$9]) / 3; next }
  /^Current time:/ { k = 0; next }
  /^(Kapton|Aluminium) / { v[++k] = $2 }
  END { for (i = 1; i <= n; ++i) {
          if (h[i] > 0.49) { t += v[i]; nt++ } else if (h[i] < -0.49) { b += v[i]; nb++ }
          else { a += v[i]; na++ } }
        print t / nt, a / na, b / nb }' nodes.dat mesh.dat plexaSURF_results.dat)
awk -v t="$top" -v a="$metal" -v b="$bottom" 'BEGIN { exit !(a < -100 && b < a && t > a) }' ||
  fail "satellite: sunlit Kapton $top V, aluminium $metal V, dark Kapton $bottom V"

# The satellite in a grounded box, the field solver around it and coupled to its surface, 24
# surface steps over 200 s: the field solver's records (the shared HDF5 file) and the surface's at
# the same 4 times, ending at 200 s; field coupling on; every element's field comes from the field
# solver (none is 0), and the field of the negative chassis and of its dark panel points into the
# craft. The dark panel charges below the aluminium, the sunlit one stays above it.
example fieldsatellite
printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
ran fieldsatellite
expect_line charge.out "femCharge field coupling is ON"
times=$(grep "^Current time: " plexaSURF_results.dat | cut -d' ' -f3)
[[ $(wc -l <<< "$times") == 4 && $(tail -n 1 <<< "$times") == 2.00000000000000e+02 ]] ||
  fail "fieldsatellite: surface records at $(tr '\n' ' ' <<< "$times"), not 4 ending at 200 s"
h5times=$(h5dump -d /Times/Time CHARGE_results.h5 2> /dev/null | grep -c "SIMPLE { ( 4 )")
[[ $h5times == 1 ]] || fail "fieldsatellite: CHARGE_results.h5 does not hold 4 field records"
read -r top metal bottom fields < <(awk '
  FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) z[$1] = $4; next }
  FILENAME == "mesh.dat" { if (FNR > 3 && NF >= 9) h[++n] = (z[$7] + z[$8] + z[$9]) / 3; next }
  /^Current time:/ { k = 0; next }
  /^(Kapton|Aluminium) / { v[++k] = $2; e[k] = $3 }
  END { for (i = 1; i <= n; ++i) {
          if (e[i] == 0) zero++
          if (h[i] > 0.49) { t += v[i]; nt++ }
          else if (h[i] < -0.49) { b += v[i]; nb++; inw += e[i] < 0 }
          else { a += v[i]; na++; inw += e[i] < 0 } }
        print t / nt, a / na, b / nb, (zero == 0 && inw == na + nb) ? "inward" : "not" }' \
  nodes.dat mesh.dat plexaSURF_results.dat)
awk -v t="$top" -v a="$metal" -v b="$bottom" 'BEGIN { exit !(a < -100 && b < a && t > a) }' ||
  fail "fieldsatellite: sunlit Kapton $top V, aluminium $metal V, dark Kapton $bottom V"
[[ $fields == inward ]] || fail "fieldsatellite: an element without the field solver's field"

# The two chassis bonded through 1 Mohm, 24 steps over 200 s: both charge negative and stand
# within 1 % of one another; each is reported.
example twochassis
printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
ran twochassis
read -r v1 v2 < <(awk '/^(Aluminium|Kapton) / { c[$NF] = $(NF - 1) } END { print c[1], c[2] }' \
  plexaSURF_results.dat)
awk -v a="$v1" -v b="$v2" 'BEGIN { d = a - b; if (d < 0) d = -d
                                    exit !(a < -100 && d < -0.01 * a) }' ||
  fail "twochassis: the chassis at $v1 V and $v2 V"
grep -q "Vehicle Capacitance associated with Chassis 2" charge.out ||
  fail "twochassis: no second chassis"

# The probe, two intervals of 20 particle steps: the probe collects electrons from the first
# update on (current.awk gives a current above 0 for each), and holds its 4.5 V.
example probe
sed -i 's/^Intervals = .*/Intervals = 2/' charge.call
ran probe
currents=$(awk -f current.awk -v skip=0 charge.pts charge.bnd picFLUX_results.dat |
  awk '$1 == "update" { print $3 }')
[[ $(wc -l <<< "$currents") == 2 ]] && awk '$1 <= 0 { bad++ } END { exit bad }' <<< "$currents" ||
  fail "probe: the electron currents of the updates are '$(tr '\n' ' ' <<< "$currents")'"
expect_line charge.out "4.500000e+00"

# The fluid box: two cycles of the gases at rest between walls that let nothing through; every
# node keeps the initial densities (lowest, highest and mean of each gas per fluid step in
# simple_plot_density.dat) and the 1 eV temperature.
example fluid
ran fluid
expect_line charge.out "FEM Solver Exiting Correctly"
[[ $(grep -c "^Courant Limited Timestep" charge.out) -ge 1 ]] || fail "fluid: no fluid sub-step"
[[ -s fluid0CHARGE_results.dat ]] || fail "fluid: no fluid0CHARGE_results.dat"
awk 'function off(v, w) { return v < w * (1 - 1e-6) || v > w * (1 + 1e-6) }
  FILENAME == "simple_plot_density.dat" {
    ++n; for (i = 2; i <= 7; ++i) bad += off($i, i < 5 ? 1.6726e-15 : 6.6335e-14) }
  FILENAME == "simple_plot_fluid.dat" { ++m; for (i = 2; i <= 7; ++i) bad += off($i, 11604.5) }
  END { exit bad || n != 2 || m != 2 }' simple_plot_density.dat simple_plot_fluid.dat ||
  fail "fluid: the gases at rest changed: $(cat simple_plot_density.dat simple_plot_fluid.dat)"

# The transport slab on prisms: the stand-in replays the recorded events into two steps.
example transport
ran transport
grep -q "^Transport tallies come from the replayed events of g4replay_events.dat: 2 in the file" \
  charge.out || fail "transport: the replayed events are not reported"
[[ $(wc -l < simple_plot_fem.dat) == 2 ]] || fail "transport: not one potential line per step"
[[ -s radCHARGE_results.dat && -s chargeSum.dat ]] || fail "transport: no dose or charge results"

# The READMEs' headline figures come from the examples' own runs: each example below runs on its
# own schedule to its end, and every figure its README states is held to the run within one unit
# of its last written digit (a README figure "-21.5 kV" to 0.1 kV, "-20 kV" to 1 kV).

# surface_groups: the last record of plexaSURF_results.dat by chassis: for each chassis c, the
# line "c frame sunlit dark" with its chassis potential and the mean potentials (V) of its Kapton
# elements facing the sun (+z, the sun shines along -z) and facing away. A group without an
# element prints "none".
surface_groups() {
  awk '
    FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) { x[$1] = $2; y[$1] = $3; z[$1] = $4 }; next }
    FILENAME == "mesh.dat" {
      if (FNR > 3 && NF >= 9) {
        a = $7; b = $8; c = $9
        nz[++n] = (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a])
      }
      next
    }
    /^Current time:/ { k = 0; next }
    /^(Kapton|Aluminium) / { m[++k] = $1; v[k] = $2; frame[k] = $(NF - 1); ch[k] = $NF }
    END {
      for (i = 1; i <= n; ++i) {
        c = ch[i]; f[c] = frame[i]; seen[c] = 1
        if (m[i] != "Kapton") continue
        if (nz[i] > 0) { s[c] += v[i]; ns[c]++ } else if (nz[i] < 0) { d[c] += v[i]; nd[c]++ }
      }
      for (c in seen)
        print c, f[c], (ns[c] ? s[c] / ns[c] : "none"), (nd[c] ? d[c] / nd[c] : "none")
    }' nodes.dat mesh.dat plexaSURF_results.dat | sort -n
}

# readme_figure EXAMPLE PATTERN: the number (kV) that PATTERN, a Perl regular expression with \K
# before the number, finds in examples/EXAMPLE/README.md read as one line.
readme_figure() {
  tr '\n' ' ' < "$source_dir/examples/$1/README.md" | tr -s ' ' | grep -oP -- "$2" | head -n 1
}

# expect_figure EXAMPLE WHAT PATTERN VOLTS: the README's figure against the run's VOLTS.
expect_figure() {
  local stated
  stated=$(readme_figure "$1" "$3")
  if [[ -z $stated ]]; then
    fail "$1: the README states no figure for $2 ('$3')"
    return
  fi
  awk -v s="$stated" -v v="$4" 'BEGIN {
      unit = 1; if (index(s, ".")) unit = 10 ^ -(length(s) - index(s, "."))
      d = s - v / 1000; if (d < 0) d = -d
      exit !(v != "none" && d <= unit * 1.0000001) }' ||
    fail "$1: the README says $2 is about $stated kV; the run gives $4 V"
}

example satellite
ran "satellite (its own schedule)"
read -r _ frame sunlit dark < <(surface_groups)
expect_figure satellite "the chassis" 'aluminium chassis is at about \K-?[0-9.]+(?= kV)' "$frame"
expect_figure satellite "the dark Kapton" 'dark Kapton panel is further negative, at about \K-?[0-9.]+(?= kV)' "$dark"
expect_figure satellite "the sunlit Kapton" 'above the chassis \(about \K-?[0-9.]+(?= kV)' "$sunlit"

example twochassis
ran "twochassis (its own schedule)"
{ read -r _ frame1 sunlit1 dark1; read -r _ frame2 sunlit2 _; } < <(surface_groups)
expect_figure twochassis "chassis 1" 'both chassis stand at about \K-?[0-9.]+(?= kV)' "$frame1"
expect_figure twochassis "chassis 2" 'both chassis stand at about \K-?[0-9.]+(?= kV)' "$frame2"
expect_figure twochassis "the body's dark Kapton" "body's dark Kapton to about \K-?[0-9.]+(?= kV)" "$dark1"
expect_figure twochassis "the body's sunlit Kapton" 'its sunlit Kapton to about \K-?[0-9.]+(?= kV)' "$sunlit1"
expect_figure twochassis "the array's sunlit Kapton" "array's sunlit Kapton to about \K-?[0-9.]+(?= kV)" "$sunlit2"
example twochassis
printf 'Bonds\nchassis 1\n1e12 1e12 0\nchassis 2\n1e12 1e12 0\n' > chassis_defined.dat
ran "twochassis apart (its own schedule)"
{ read -r _ frame1 _ _; read -r _ frame2 _ _; } < <(surface_groups)
expect_figure twochassis "the body apart" 'charge apart: the body to about \K-?[0-9.]+(?= kV)' "$frame1"
expect_figure twochassis "the array apart" 'for its size, to about \K-?[0-9.]+(?= kV)' "$frame2"
finish
