# Two floating aluminium cubes of side 1 m, their centres 5 m apart, each its own chassis. For 30 s
# a tribo current of 1e-9 A/m^2 brings 1.8e-7 C onto the second; the first takes none (a trace
# plasma aside). Joined through the default 1e6 ohm or left apart (1e12 ohm), their chassis
# sharing one matrix (surface charging alone, or beside the field solver) or each with its own
# (beside the field solver, "SharedSurfaceMatrix = False").
#
# Gauss's law over each cube, eps0 * sum(E_n A) over its panels, counts the charge it holds: to
# 1e-6 of what came in, the pair together always, each cube alone when apart. Joined, the two sit
# at one potential but for the drop of half the current across the resistor, (I / 2) R = 3 mV
# (RC = 1e-4 s, far below the steps: what the current brings spreads at once); apart, the
# charged one lifts the other by its field alone. Their mean potential follows
# from the elastances p (each cube's own) and m (between them, ~ 1/(4 pi eps0 d) at
# d = 5 m, while a cube of side a holds 0.6607 4 pi eps0 a per volt): apart, V1 = m Q and
# V2 = p Q; joined, each holds Q/2 at (p + m) Q/2, the mean of the two (superposition); with their
# own matrices a chassis does not see the other's field (m = 0), so joined they sit at half the
# potential the charged one reaches alone.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/surfacecubes.sh"
procs=$1

# two_cubes R MODE: the decks of the two cubes joined through R ohm; MODE is alone (surface
# charging only), shared or own (beside the field solver, whose one short step leaves every
# surface step to the end of the run).
two_cubes() {
  local R=$1 mode=$2
  enter_new_case
  cubes_deck "$mode"
  printf 'header\nchassis 1\n1e12 %s 0\nchassis 2\n%s 1e12 0\n' "$R" "$R" > chassis_defined.dat
  # Each face in 2 x 2 squares of two triangles; the second cube 5 m along x.
  cube_mesh 2 2
  awk '{ print ($1 == 1 ? "AluminiumA" : "AluminiumB") " 0 1 0 0" }' faces.txt \
    > elements_materials.dat
  awk '{ print "e " $1 }' faces.txt > elements_chassis.dat
  kapton_aluminium_materials
  awk '/^Materials/ { print "Materials 3"; next }
       /^Material Name: Aluminium/ { al = 1; next }
       al { line[++n] = $0 }
       !al { print }
       END { for (c = 1; c <= 2; ++c) {
               print "Material Name: Aluminium" (c == 1 ? "A" : "B")
               for (i = 1; i <= n; ++i) print line[i]
               if (c == 2) print "Tribo 1e-9" } }' materials_defined.dat > materials.tmp &&
    mv materials.tmp materials_defined.dat
}

# A record every 29 steps: at 1 s and at the end, 30 s.
# The last record: per chassis the charge by Gauss's law (every triangle has area 1/8) and the
# potential of its aluminium, "q1 V1 q2 V2".
cubes_record() {
  awk '/^Current time:/ { q[1] = q[2] = 0 }
       /^Aluminium/ { q[$NF] += 8.8541878128e-12 * $3 / 8; v[$NF] = $2 }
       END { printf "%.12e %.12e %.12e %.12e\n", q[1], v[1], q[2], v[2] }' plexaSURF_results.dat
}

# near A B REL: |A - B| <= REL |B|; near_zero A SCALE REL: |A| <= REL |SCALE|.
near() {
  awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b;
                                             exit !(d <= r * s) }'
}
near_zero() {
  awk -v a="$1" -v s="$2" -v r="$3" 'BEGIN { if (a < 0) a = -a; if (s < 0) s = -s
                                             exit !(a <= r * s) }'
}

injected=1.8e-7
declare -A V1 V2
for mode in alone shared own; do
  for joined in yes no; do
    R=1e6
    [[ $joined == no ]] && R=1e12
    what="$mode matrix, cubes joined: $joined"
    two_cubes "$R" "$mode"
    run_plexa || { fail "$what: exit status $?"; continue; }
    expect_line charge.out "Surface Charging Exiting Correctly"
    read -r q1 v1 q2 v2 <<< "$(cubes_record)"
    near "$(awk -v a="$q1" -v b="$q2" 'BEGIN { print a + b }')" "$injected" 1e-6 ||
      fail "$what: the cubes hold $q1 C and $q2 C, $injected C came in"
    if [[ $joined == yes ]]; then
      # The drop holds 2.3e-13 C, 2.5e-6 of either cube's charge.
      near "$q1" "$q2" 1e-5 || fail "$what: equal cubes at one potential hold $q1 C and $q2 C"
      # To the 7 digits of the results file.
      near "$(awk -v a="$v1" -v b="$v2" 'BEGIN { print b - a }')" 3e-3 0.5 ||
        fail "$what: joined cubes at $v1 V and $v2 V, not 3 mV apart"
    else
      near_zero "$q1" "$injected" 1e-6 || fail "$what: the uncharged cube holds $q1 C"
      near "$q2" "$injected" 1e-6 || fail "$what: the charged cube holds $q2 C of $injected C"
    fi
    V1[$mode,$joined]=$v1
    V2[$mode,$joined]=$v2
  done
done
for mode in alone shared; do
  # Apart, the field of the charged cube lifts the other by m/p = 0.6607 a/d.
  near "$(awk -v a="${V1[$mode,no]}" -v b="${V2[$mode,no]}" 'BEGIN { print a / b }')" 0.13214 0.05 ||
    fail "$mode matrix: apart, the cubes sit at ${V1[$mode,no]} V and ${V2[$mode,no]} V"
  near "$(awk -v a="${V1[$mode,yes]}" -v b="${V2[$mode,yes]}" 'BEGIN { print (a + b) / 2 }')" \
    "$(awk -v a="${V1[$mode,no]}" -v b="${V2[$mode,no]}" 'BEGIN { print (a + b) / 2 }')" 1e-6 ||
    fail "$mode matrix: joined at ${V1[$mode,yes]} V, not the mean of ${V1[$mode,no]} V and ${V2[$mode,no]} V"
done
near "${V1[alone,no]}" "${V1[shared,no]}" 1e-9 ||
  fail "the field solver's presence moves the uncharged cube: ${V1[alone,no]} V, ${V1[shared,no]} V"
# Own matrices: no field between the chassis.
near_zero "${V1[own,no]}" "${V2[own,no]}" 1e-6 ||
  fail "own matrices: the uncharged cube rises to ${V1[own,no]} V"
near "$(awk -v a="${V1[own,yes]}" -v b="${V2[own,yes]}" 'BEGIN { print (a + b) / 2 }')" \
  "$(awk -v b="${V2[own,no]}" 'BEGIN { print b / 2 }')" 1e-6 ||
  fail "own matrices: joined at ${V1[own,yes]} V, not half of ${V2[own,no]} V"

# Chassis numbers 1 and 3, none on 2: the empty chassis's ground takes no part, and the joined
# cubes share the charge as before; the log names the empty chassis, with one matrix or each
# chassis its own.
for mode in alone own; do
  two_cubes 1e6 "$mode"
  sed -i 's/^e 2$/e 3/' elements_chassis.dat
  printf 'header\nchassis 1\n1e12 1e12 1e6 0\nchassis 2\n1e12 1e12 1e12 0\nchassis 3\n1e6 1e12 1e12 0\n' \
    > chassis_defined.dat
  if run_plexa; then
    expect_line charge.out \
      "Chassis 2 has no surface element: its ground takes no part in surface charging"
    grep -q "^Chassis [13] has no surface element" charge.out &&
      fail "chassis 1 and 3, $mode matrix: the log calls a chassis with elements empty"
    read -r q1 v1 q3 v3 <<< "$(awk '/^Current time:/ { q[1] = q[3] = 0 }
         /^Aluminium/ { q[$NF] += 8.8541878128e-12 * $3 / 8; v[$NF] = $2 }
         END { printf "%.12e %.12e %.12e %.12e\n", q[1], v[1], q[3], v[3] }' plexaSURF_results.dat)"
    near "$(awk -v a="$q1" -v b="$q3" 'BEGIN { print a + b }')" "$injected" 1e-6 ||
      fail "chassis 1 and 3, $mode matrix: the cubes hold $q1 C and $q3 C, $injected C came in"
    near "$v1" "${V1[$mode,yes]}" 1e-9 ||
      fail "chassis 1 and 3, $mode matrix: joined at $v1 V and $v3 V"
  else
    fail "chassis 1 and 3, $mode matrix: exit status $?"
  fi
done

# A chassis_defined.dat that is not the table of these two chassis: refused, the line named on the
# console too. TABLE|CAUSE: short of a chassis's values; written for three chassis (its third
# resistance would be read as a fixed potential of 1 MV), or with a third chassis's lines after
# the two; a bond of 0 ohm or below (no resistor the exchange can use, where a short is meant).
reason='the table is not written for the 2 chassis of elements_chassis.dat'
table_cases=(
  'header\nchassis 1\n1e12 1e6 0\n|chassis_defined.dat line 5: the values of chassis 2 are missing (2 resistances and the fixed potential)'
  "header\nchassis 1\n1e12 1e6 1e6 0\nchassis 2\n1e6 1e12 1e6 0\nchassis 3\n1e6 1e6 1e12 0\n|chassis_defined.dat line 3: 4 values where chassis 1 takes 2 resistances and the fixed potential: $reason"
  'header\nchassis 1\n1e12 1e6 0\nchassis 2\n1e6 1e12 0\nchassis 3\n1e6 1e6 1e12\n|chassis_defined.dat line 7: values after the 2 chassis of elements_chassis.dat: the table is not written for 2 chassis'
  'header\nchassis 1\n1e12 0 0\nchassis 2\n0 1e12 0\n|chassis_defined.dat line 3: the resistance 0 ohm between chassis 1 and 2 is below 1e-8 ohm, which carries no current: give a small resistance (1e-3 ohm bonds the two), or 1e12 ohm or more for no bond'
  'header\nchassis 1\n1e12 -1e6 0\nchassis 2\n-1e6 1e12 0\n|chassis_defined.dat line 3: the resistance -1e6 ohm between chassis 1 and 2 is below 1e-8 ohm, which carries no current: give a small resistance (1e-3 ohm bonds the two), or 1e12 ohm or more for no bond'
)
for entry in "${table_cases[@]}"; do
  IFS='|' read -r table cause <<< "$entry"
  two_cubes 1e6 alone
  printf '%b' "$table" > chassis_defined.dat
  run_plexa && { fail "$cause: status 0"; continue; }
  expect_line charge.out "$cause"
  expect_text stderr.txt "$cause"
  [[ -s plexaSURF_results.dat ]] && fail "$cause: results were written"
done
finish
