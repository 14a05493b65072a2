# The analytic update where the currents grow with the potential, and the step caps.
#
# A floating aluminium cube of side 1 m, its top face under Kapton, dark, in electrons of 1e7 m^-3
# at 100 eV: near there Kapton emits up to 2.1 secondaries an electron, so its current rises with
# its potential, steeply against its layer capacitance over steps of 1000 s. The analytic
# formalism (the default) and the full solve ("MATRIX") solve the same linearly implicit step;
# they must give the same potentials, element for element at every record within 1 %, with
# the step caps (stability level 1, the default) and without them (level 3), in full storage
# (2 x 2 squares a face) and in nearest-neighbour storage ("Neighbor 2" on globalSim.dat line 7;
# 4 x 4 squares a face, where the near pairs leave out enough of the coupling to matter).
#
# A floating aluminium cube of 12 panels takes 6e-9 C from a tribo current in its first 10 s, which
# would lift it some 100 V: the caps of level 1 let it rise 5 V, then 1 V a step. They slow it
# and keep the charge they hold back, so after enough steps it sits where it sits without caps,
# and the field over it encloses the charge that came; the log says once that they hold it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/surfacecubes.sh"
procs=$1

# cube_case K SCHEDULE LIMITS: one cube of K x K squares a face, timeSteps.dat SCHEDULE and
# chargeLimit.dat LIMITS (printf %b); the materials of kapton_aluminium_materials without the
# tribo line, every panel aluminium, a record every step.
cube_case() {
  enter_new_case
  printf 'FEM FALSE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' \
    > globalSim.dat
  printf '%b' "$2" > timeSteps.dat
  printf '%b' "$3" > chargeLimit.dat
  cube_mesh 1 "$1"
  awk '{ print "Aluminium 0 1 0 0"; print "e 1" > "elements_chassis.dat" }' faces.txt \
    > elements_materials.dat
  kapton_aluminium_materials
  sed -i '/^Tribo/d' materials_defined.dat
}

# The element potentials (column 2) of every record, one line per element, in record order.
potentials() { awk '/^(Kapton|Aluminium)/ { print $2 }' plexaSURF_results.dat; }

# Yield above one: both updates at both levels in both storages.
for storage in full:2 nearest:4; do
  K=${storage#*:} storage=${storage%%:*}
  for level in 1 3; do
    declare -A table=()
    for mode in ANALYTIC MATRIX; do
      cube_case "$K" 'a = 1000\nb = 1000\nN = 20\nT = 20000\nIntensity = 0\nSun = 0 0 -1\n' \
        "Limits\nStability $level\nShading\n$mode\n"
      [[ $storage == nearest ]] && sed -i '7s/.*/Neighbor 2/' globalSim.dat
      awk '{ print ($2 == 6 ? "Kapton" : "Aluminium") " 0 1 0 0" }' faces.txt > elements_materials.dat
      printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e7\nTemperature 100\n'\
'Species 1 0 1 1\n' > environments.dat
      run_plexa || { fail "$storage, level $level, $mode: exit status $?"; continue; }
      grep -q "^Current time: 2.00000000000000e+04" plexaSURF_results.dat ||
        fail "$storage, level $level, $mode: no record at 20000 s"
      table[$mode]=$PWD
    done
    [[ -n ${table[ANALYTIC]:-} && -n ${table[MATRIX]:-} ]] || continue
    (cd "${table[ANALYTIC]}" && potentials) > "${table[ANALYTIC]}/analytic.txt"
    (cd "${table[MATRIX]}" && potentials) > "${table[MATRIX]}/matrix.txt"
    worst=$(paste "${table[ANALYTIC]}/analytic.txt" "${table[MATRIX]}/matrix.txt" | awk -v K="$K" '
      { d = $1 - $2; if (d < 0) d = -d; s = $2 < 0 ? -$2 : $2
        if (d > 0.01 * s && d > worst) worst = d; ++n }
      END { if (n != 20 * 12 * K * K) print "records differ in number"; else if (worst > 0) print worst }')
    [[ -z $worst ]] ||
      fail "$storage, level $level: the analytic update leaves the full solve by $worst V"
    # The Kapton charged at all: its potential moved off the aluminium's.
    awk '/^Kapton/ { k = $2 } /^Aluminium/ { a = $2 } END { d = k - a; if (d < 0) d = -d
                                                             exit !(d > 0.01) }' \
      "${table[MATRIX]}/plexaSURF_results.dat" ||
      fail "$storage, level $level: the Kapton never charged"
  done
done

# The capped cube, against the same cube without caps.
declare -A final
for level in 1 3; do
  cube_case 1 'a = 1\nb = 1\nN = 120\nT = 120\nIntensity = 0\nSun = 0 0 -1\n' \
    "Limits\nStability $level\n"
  # 1e-10 A/m^2 in the steps from 0 to 9 s, then none.
  printf '0 1e-10\n9.5 1e-10\n9.500001 0\n1000 0\n' > tribo.dat
  sed -i '/^Material Name: Aluminium/,$ { /^Value16/ a Tribo tribo.dat
  }' materials_defined.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  run_plexa || { fail "capped cube, level $level: exit status $?"; continue; }
  # Every triangle has area 1/2.
  read -r q V <<< "$(awk '/^Current time:/ { q = 0 }
                          /^Aluminium/ { q += 8.8541878128e-12 * $3 / 2; V = $2 }
                          END { printf "%.12e %.12e\n", q, V }' plexaSURF_results.dat)"
  awk -v q="$q" 'BEGIN { d = q / 6e-9 - 1; if (d < 0) d = -d; exit !(d <= 1e-6) }' ||
    fail "capped cube, level $level: the field encloses $q C, 6e-9 C came in"
  final[$level]=$V
  # Held back, the charge is out of the reported field for a while: the log says so once, where
  # the caps hold it.
  lines=$(grep -c "^Chassis 1: the step caps hold back " charge.out)
  expected=0
  ((level == 1)) && expected=1
  [[ $lines == "$expected" ]] || fail "capped cube, level $level: $lines notes of the held charge"
done
awk -v a="${final[1]}" -v b="${final[3]}" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(b > 50 && d <= 1e-6 * b) }' ||
  fail "the capped cube ends at ${final[1]} V, without caps at ${final[3]} V"
finish
