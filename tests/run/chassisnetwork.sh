# Three unit cubes in a row, 5 m apart, each its own chassis, bonded through resistors in a ring
# (every pair), in a chain (1-2 and 2-3) or left apart; surface charging alone, beside the field
# solver with one matrix, or each chassis with its own. Dark, in a trace of plasma, for 30 s in
# steps of 1 s.
#
# Insulators: cube 3 all Kapton (0.1 mm, relative permittivity 3.5, no bulk conduction) under a
# tribo current of -2e-9 A/m^2, the aluminium cubes under 1.4e-9 and 0.6e-9 A/m^2 (the vehicle
# stays neutral, so that bonded its potentials stay small beside the Kapton's layer voltage). A
# current that does not depend on the potential leaves on top of every Kapton panel what it
# brought, -6e-8 C/m^2, however the chassis share their charge: by Gauss's law over a pillbox about
# the top, eps0 E_n + 3.5 eps0 (V - V_ground) / d, to 1e-6 or the 7 digits the results file gives
# the field and the potentials, whichever is larger.
#
# The network: aluminium cubes, 1e-9 A/m^2 on cube 1 only. The chassis' charges Q follow
# dQ/dt = I e1 - L P Q, L the conductances' Laplacian and P the elastance of the three cubes, read
# from the cubes apart (V_k = P_k1 Q; the cubes are alike and evenly spaced, so P_11 = P_22 = P_33
# and P_12 = P_23; with their own matrices a chassis sees no other, P diagonal). Integrated here by
# small steps, the potentials at 30 s agree with the run's within 1 % of the largest at RC / dt =
# 0.1, 1 and 10 (a cube of side 1 m holds 7.35e-11 F). With RC far below the step (1e4 ohm) the
# three level within 1 mV at the potential of the three cubes on one chassis (with their own
# matrices, at a third of what the charged cube reaches alone).
#
# Kapton on its own chassis: one cube, its top face under Kapton (with its bulk conduction) on
# chassis 2, the rest aluminium on chassis 1, bonded through 1e6 ohm (RC far below every step), in
# 10 keV electrons of 1e6 m^-3 for 100 s: at steps of 10, 1 and 0.1 s every panel ends within 1 %
# of the same cube on one chassis, stepped alike.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/surfacecubes.sh"
procs=$1
top=$PWD
# A fresh case directory beside the others.
enter_case() {
  cd "$top" || exit 1
  enter_new_case
}

eps0=8.8541878128e-12
# The resistances [ohm] of each layout: 1-2, 2-3, 1-3.
resistances() {
  case $1 in
    ring) echo "$2 $2 $2" ;;
    chain) echo "$2 $2 1e12" ;;
    apart) echo "1e12 1e12 1e12" ;;
  esac
}

# The last record: per chassis its potential (that of its first panel).
last_potentials() {
  awk '/^Current time:/ { delete v } /^Cube/ { if (!($NF in v)) v[$NF] = $2 }
       END { printf "%.12e %.12e %.12e\n", v[1], v[2], v[3] }' plexaSURF_results.dat
}

# ---- Insulators: the charge on top of the Kapton is what came, for every layout and mode.
for mode in alone shared own; do
  for layout in ring chain apart; do
    what="insulators, $layout, $mode matrix"
    enter_case
    cubes_deck "$mode"
    cube_mesh 3 2
    cube_materials al:1.4e-9 al:0.6e-9 kapton:-2e-9
    read -r r12 r23 r13 <<< "$(resistances "$layout" 1e6)"
    cube_chassis "$r12" "$r23" "$r13"
    run_plexa || { fail "$what: exit status $?"; continue; }
    expect_line charge.out "Surface Charging Exiting Correctly"
    # Per panel the part it is off by, beyond what the printed digits leave open.
    worst=$(awk -v e0="$eps0" 'function abs(x) { return x < 0 ? -x : x }
      /^Current time:/ { worst = 0; n = 0 }
      /^Cube3/ { k = 3.5 * e0 / 1e-4; s = e0 * $3 + k * ($2 - $10)
                 open = 5e-7 * (e0 * abs($3) + k * (abs($2) + abs($10))) / 6e-8
                 d = abs(s / -6e-8 - 1) - open; if (d > worst) worst = d; ++n }
      END { printf "%.3e %d\n", worst, n }' plexaSURF_results.dat)
    read -r off count <<< "$worst"
    [[ $count == 48 ]] || fail "$what: $count Kapton panels in the last record"
    awk -v d="$off" 'BEGIN { exit !(d <= 1e-6) }' ||
      fail "$what: the charge on top of the Kapton is off what came by a part in $off"
  done
done

# ---- The network.
# network MODE LAYOUT R: the run of the aluminium cubes; its last potentials in $v.
network() {
  enter_case
  cubes_deck "$1"
  cube_mesh 3 2
  cube_materials al:1e-9 al:0 al:0
  read -r r12 r23 r13 <<< "$(resistances "$2" "$3")"
  cube_chassis "$r12" "$r23" "$r13"
  run_plexa || { fail "network, $2 at $3 ohm, $1 matrix: exit status $?"; return 1; }
  v=$(last_potentials)
}

# exact P11 P12 P13 R12 R23 R13: the potentials at 30 s of dQ/dt = I e1 - L P Q, Q(0) = 0, by
# classical Runge-Kutta in steps of a thousandth of the shortest RC.
exact() {
  awk -v p="$1" -v m="$2" -v f="$3" -v r12="$4" -v r23="$5" -v r13="$6" 'BEGIN {
    P[1,1] = P[2,2] = P[3,3] = p; P[1,2] = P[2,1] = P[2,3] = P[3,2] = m; P[1,3] = P[3,1] = f
    # 1e12 ohm or more is no resistor at all.
    g[1,2] = g[2,1] = r12 < 1e12 ? 1 / r12 : 0; g[2,3] = g[3,2] = r23 < 1e12 ? 1 / r23 : 0
    g[1,3] = g[3,1] = r13 < 1e12 ? 1 / r13 : 0
    for (i = 1; i <= 3; ++i) { L[i,i] = 0; for (j = 1; j <= 3; ++j) if (j != i) { L[i,j] = -g[i,j]; L[i,i] += g[i,j] } }
    I = 1e-9 * 6; T = 30
    rc = 1e300
    for (i = 1; i <= 3; ++i) for (j = 1; j <= 3; ++j) if (g[i,j] > 0 && 1 / (g[i,j] * p) < rc) rc = 1 / (g[i,j] * p)
    h = rc / 1000; if (h > 0.01) h = 0.01; steps = int(T / h + 0.5); h = T / steps
    for (i = 1; i <= 3; ++i) q[i] = 0
    for (s = 0; s < steps; ++s) {
      rate(q, k1); for (i = 1; i <= 3; ++i) t[i] = q[i] + h / 2 * k1[i]
      rate(t, k2); for (i = 1; i <= 3; ++i) t[i] = q[i] + h / 2 * k2[i]
      rate(t, k3); for (i = 1; i <= 3; ++i) t[i] = q[i] + h * k3[i]
      rate(t, k4); for (i = 1; i <= 3; ++i) q[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i])
    }
    for (i = 1; i <= 3; ++i) { V[i] = 0; for (j = 1; j <= 3; ++j) V[i] += P[i,j] * q[j] }
    printf "%.12e %.12e %.12e\n", V[1], V[2], V[3]
  }
  function rate(x, out,   i, j, k, V) {
    for (i = 1; i <= 3; ++i) { V[i] = 0; for (j = 1; j <= 3; ++j) V[i] += P[i,j] * x[j] }
    for (i = 1; i <= 3; ++i) { out[i] = (i == 1 ? I : 0); for (k = 1; k <= 3; ++k) out[i] -= L[i,k] * V[k] }
  }'
}

injected=1.8e-7
for mode in alone shared own; do
  network "$mode" apart 1e12 || continue
  read -r a1 a2 a3 <<< "$v"
  p=$(awk -v a="$a1" -v q="$injected" 'BEGIN { print a / q }')
  m=0 f=0
  if [[ $mode != own ]]; then
    m=$(awk -v a="$a2" -v q="$injected" 'BEGIN { print a / q }')
    f=$(awk -v a="$a3" -v q="$injected" 'BEGIN { print a / q }')
  fi
  if [[ $mode == own ]]; then
    # Each chassis sees only itself: level, the three hold a third each at a third of the
    # potential the charged one reaches alone.
    one=$(awk -v a="$a1" 'BEGIN { printf "%.12e\n", a / 3 }')
  else
    # Level, as the three cubes on one chassis.
    enter_case
    cubes_deck "$mode"
    cube_mesh 3 2
    cube_materials al:1e-9 al:0 al:0
    awk '{ print "e 1" > "elements_chassis.dat"; print "Cube" $1 " 0 1 0 0" }' faces.txt \
      > elements_materials.dat
    if run_plexa; then
      one=$(awk '/^Current time:/ { v = "" } /^Cube/ { if (v == "") v = $2 } END { print v }' \
        plexaSURF_results.dat)
    else
      fail "one chassis, $mode matrix: exit status $?"
      one=
    fi
  fi
  for layout in ring chain; do
    for R in 1.36e9 1.36e10 1.36e11; do
      network "$mode" "$layout" "$R" || continue
      read -r r12 r23 r13 <<< "$(resistances "$layout" "$R")"
      read -r e1 e2 e3 <<< "$(exact "$p" "$m" "$f" "$r12" "$r23" "$r13")"
      read -r v1 v2 v3 <<< "$v"
      awk -v v1="$v1" -v v2="$v2" -v v3="$v3" -v e1="$e1" -v e2="$e2" -v e3="$e3" 'BEGIN {
        s = e1 < 0 ? -e1 : e1; if (e2 > s) s = e2; if (-e2 > s) s = -e2; if (e3 > s) s = e3; if (-e3 > s) s = -e3
        d1 = v1 - e1; d2 = v2 - e2; d3 = v3 - e3
        exit !(d1 * d1 <= 1e-4 * s * s && d2 * d2 <= 1e-4 * s * s && d3 * d3 <= 1e-4 * s * s) }' ||
        fail "network, $layout at $R ohm, $mode matrix: $v1 $v2 $v3 V, the RC network $e1 $e2 $e3 V"
    done
    network "$mode" "$layout" 1e4 || continue
    read -r v1 v2 v3 <<< "$v"
    awk -v a="$v1" -v b="$v2" -v c="$v3" 'BEGIN { d1 = a - b; d2 = b - c; d3 = a - c
        exit !(d1 * d1 <= 1e-6 && d2 * d2 <= 1e-6 && d3 * d3 <= 1e-6) }' ||
      fail "network, $layout at 1e4 ohm, $mode matrix: not level at $v1 $v2 $v3 V"
    [[ -n $one ]] && { awk -v a="$v2" -v b="$one" 'BEGIN { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b
        exit !(d <= 1e-6 * s) }' ||
      fail "network, $layout at 1e4 ohm, $mode matrix: level at $v2 V, not $one V"; }
  done
done
# ---- Kapton on its own chassis against the same cube on one.
# kapton_cube MODE DT CHASSIS: the cube at steps of DT over 100 s, the Kapton on chassis CHASSIS;
# the last record's potentials, one a line in mesh order, in $PWD/last.txt.
kapton_cube() {
  enter_case
  cubes_deck "$1"
  printf 'a = %s\nb = %s\nN = %s\nT = 100\nIntensity = 0\nSun = 0 0 -1\n' "$2" "$2" \
    "$(awk -v dt="$2" 'BEGIN { printf "%d\n", 100 / dt + 0.5 }')" > timeSteps.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e6\nTemperature 1e4\n'\
'Species 1 0 1 1\n' > environments.dat
  cube_mesh 1 2
  awk -v k="$3" '{ print ($2 == 6 ? "Kapton" : "Aluminium") " 0 1 0 0"
                   print "e " ($2 == 6 ? k : 1) > "elements_chassis.dat" }' faces.txt \
    > elements_materials.dat
  kapton_aluminium_materials
  sed -i '/^Tribo/d' materials_defined.dat
  [[ $3 == 2 ]] && printf 'header\nchassis 1\n1e12 1e6 0\nchassis 2\n1e6 1e12 0\n' > chassis_defined.dat
  run_plexa || { fail "Kapton on chassis $3, $1 matrix, steps of $2 s: exit status $?"; return 1; }
  awk '/^Current time:/ { n = 0 } /^(Kapton|Aluminium)/ { v[++n] = $2 }
       END { for (i = 1; i <= n; ++i) print v[i] }' plexaSURF_results.dat > last.txt
}

for mode in alone shared; do
  for dt in 10 1 0.1; do
    kapton_cube "$mode" "$dt" 1 || continue
    one=$PWD/last.txt
    kapton_cube "$mode" "$dt" 2 || continue
    worst=$(paste last.txt "$one" | awk '{ d = $1 - $2; if (d < 0) d = -d; s = $2 < 0 ? -$2 : $2
        if (d > 0.01 * s && d > worst) worst = d; ++n }
      END { if (n != 48) print "records differ in number"; else if (worst > 0) print worst }')
    [[ -z $worst ]] ||
      fail "Kapton on its own chassis, $mode matrix, steps of $dt s: off the one chassis by $worst V"
  done
done
finish
