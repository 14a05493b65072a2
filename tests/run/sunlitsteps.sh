# Surface charging in sunlight at the step sizes users pick. examples/satellite (an aluminium cube
# of 1 m, a Kapton panel on its sunlit top and one on its dark bottom, a geostationary substorm,
# the field limit and the photoemission barrier on, no step caps) in steps of 10 s and in steps
# growing from 1 ms to 10 s. Once the vehicle has settled (its own charge settles in
# milliseconds) no part of it turns back by more than 0.2 % of its potential from one step to the
# next, for
# - the aluminium alone (the Kapton panels taken off: no face is lit, so its currents are the dark
#   ones and it ends where it does in the dark);
# - the whole vehicle on one chassis, on two (the Kapton on its own chassis, joined through
#   1e9 ohm) and on three (each panel its own chassis, 1e3 ohm between each pair), the chassis
#   sharing one matrix.
# The sunlit panel stays above the aluminium; on one chassis the dark one charges below it:
# differential charge. On one process and on two the vehicle ends alike. The aluminium alone runs
# 300 s and ends within 1 % of steps of 2 s. With "long" every variant runs 1000 s, by which the
# layers have nearly settled, and every schedule ends within 1 % of steps of 2 s (some twenty
# minutes in a sanitizer build).
source "$(dirname "$0")/lib.sh"
procs=$1
long=${2:-}
duration=300
[[ $long == long ]] && duration=1000

# satellite VARIANT A B N: examples/satellite in a new case directory, entered, with the schedule
# a = A, b = B, N steps over the duration, a record every step. VARIANT: al, one, two or three.
satellite() {
  enter_new_case
  cp -r "$source_dir/examples/satellite/." .
  rm -f README.md satellite.geo
  printf 'a = %s\nb = %s\nN = %s\nT = %s\nIntensity = 1\nSun = 0 0 -1\n' "$2" "$3" "$4" \
    "$duration" > timeSteps.dat
  sed -i 's/^Surface TRUE .*/Surface TRUE 1/' globalSim.dat
  case $1 in
    al)
      paste -d'|' elements_materials.dat <(tail -n +4 mesh.dat) elements_chassis.dat |
        grep -v '^Kapton' > all.txt
      { head -n 3 mesh.dat; cut -d'|' -f2 all.txt; } > mesh.tmp && mv mesh.tmp mesh.dat
      cut -d'|' -f1 all.txt > elements_materials.dat
      cut -d'|' -f3 all.txt > elements_chassis.dat
      ;;
    two)
      awk '{ print "element " ($1 == "Kapton" ? 2 : 1) }' elements_materials.dat \
        > elements_chassis.dat
      printf 'header\nchassis 1\n1e12 1e9 0\nchassis 2\n1e9 1e12 0\n' > chassis_defined.dat
      ;;
    three)
      awk 'FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) z[$1] = $4; next }
           FILENAME == "mesh.dat" { if (FNR > 3 && NF >= 9) h[++n] = (z[$7] + z[$8] + z[$9]) / 3
                                    next }
           { c = 1; ++k; if ($1 == "Kapton") c = h[k] > 0 ? 2 : 3; print "element " c }' \
        nodes.dat mesh.dat elements_materials.dat > chassis.tmp && mv chassis.tmp elements_chassis.dat
      printf 'header\nchassis 1\n1e12 1e3 1e3 0\nchassis 2\n1e3 1e12 1e3 0\nchassis 3\n1e3 1e3 1e12 0\n' \
        > chassis_defined.dat
      ;;
  esac
}

# parts: per record "t top metal bottom", the mean potentials of the sunlit panel (z = 0.5), the
# aluminium and the dark panel (z = -0.5), 0 for a part that is not there.
parts() {
  awk 'FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) z[$1] = $4; next }
       FILENAME == "mesh.dat" { if (FNR > 3 && NF >= 9) h[++n] = (z[$7] + z[$8] + z[$9]) / 3
                                next }
       function flush() { if (k) printf "%s %.9g %.9g %.9g\n", t, nt ? st / nt : 0,
                                         na ? sa / na : 0, nb ? sb / nb : 0 }
       /^Current time:/ { flush(); t = $3; k = st = sa = sb = nt = na = nb = 0; next }
       /^(Kapton|Aluminium) / { ++k; if (h[k] > 0.49) { st += $2; nt++ }
                                else if (h[k] < -0.49) { sb += $2; nb++ } else { sa += $2; na++ } }
       END { flush() }' nodes.dat mesh.dat plexaSURF_results.dat
}

# turns FILE: the steps after 100 s at which a part's potential changes by more than 0.2 % of it
# against its change the step before (a turn of more than that size).
turns() {
  awk '{ for (k = 2; k <= 4; ++k) {
           v = $k; if (seen) { d = v - p[k]; th = 0.002 * (v < 0 ? -v : v)
                               if ($1 + 0 > 100 && (d > th || d < -th)) { if (d * pd[k] < 0) r++
                                                                         pd[k] = d } }
           p[k] = v }
         seen = 1 }
       END { print r + 0 }' "$1"
}

# within A B: |A - B| <= 1 % of |B| for each of the three numbers of the two lines.
within() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " ")
                                   for (i = 2; i <= n; ++i) { d = x[i] - y[i]; s = y[i]
                                     if (d < 0) d = -d; if (s < 0) s = -s
                                     if (d > 0.01 * s + 1e-9) exit 1 } }'
}

declare -A last
for variant in al one two three; do
  small=$((duration / 2))
  schedules=("tens 10 10 $((duration / 10))" "growing 1e-3 10 $((duration / 10 + 15))")
  [[ $variant == al || $long == long ]] && schedules=("small 2 2 $small" "${schedules[@]}")
  for schedule in "${schedules[@]}"; do
    read -r name a b n <<< "$schedule"
    what="$variant, $name steps"
    satellite "$variant" "$a" "$b" "$n"
    run_plexa || { fail "$what: exit status $?"; continue; }
    expect_line charge.out "Surface Charging Exiting Correctly"
    parts > parts.txt
    last[$variant $name]=$(tail -n 1 parts.txt)
    [[ $(cut -d' ' -f1 <<< "${last[$variant $name]}") == "$(printf '%.14e' "$duration")" ]] ||
      fail "$what: the last record is not at $duration s: ${last[$variant $name]}"
    r=$(turns parts.txt)
    ((r == 0)) || fail "$what: the potentials turn back $r times after 100 s"
    [[ $name == small || -z ${last[$variant small]:-} ]] && continue
    within "${last[$variant $name]}" "${last[$variant small]}" ||
      fail "$what: ends at ${last[$variant $name]}, small steps at ${last[$variant small]}"
  done
  read -r _ top metal bottom <<< "${last[$variant tens]}"
  if [[ $variant == al ]]; then
    # No face lit: the aluminium ends where the dark currents hold it.
    satellite al 10 10 $((duration / 10))
    sed -i 's/^Intensity = 1/Intensity = 0/' timeSteps.dat
    run_plexa || fail "aluminium in the dark: exit status $?"
    dark=$(parts | tail -n 1)
    within "$dark" "${last[al tens]}" ||
      fail "aluminium: ends at ${last[al tens]} in sunlight, at $dark in the dark"
  else
    awk -v t="$top" -v m="$metal" 'BEGIN { exit !(t > m + 1000) }' ||
      fail "$variant: sunlit panel $top V, aluminium $metal V"
    [[ $variant == one ]] && { awk -v m="$metal" -v b="$bottom" 'BEGIN { exit !(b < m - 500) }' ||
      fail "$variant: aluminium $metal V, dark panel $bottom V"; }
  fi
done

# One process and two end alike.
other=$((procs == 1 ? 2 : 1))
satellite one 10 10 $((duration / 10))
"$mpiexec" -n "$other" "$plexa" > stdout.txt 2> stderr.txt || fail "one chassis on $other: exit"
awk -v a="$(parts | tail -n 1)" -v b="${last[one tens]}" \
  'BEGIN { n = split(a, x, " "); split(b, y, " ")
           for (i = 2; i <= n; ++i) { d = x[i] - y[i]; if (d < 0) d = -d
                                      if (d > 1e-4 * (y[i] < 0 ? -y[i] : y[i])) exit 1 } }' ||
  fail "one chassis: ends at ${last[one tens]} on $procs processes, at $(parts | tail -n 1) on $other"
finish
