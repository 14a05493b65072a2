# Surface charging through the whole run: a dark dielectric layer (Kapton-like, thickness d = 1e-4 m,
# relative permittivity 3.5, conductivity 1e-13 S/m) on one face of a floating aluminium cube of
# side 1 m, under a constant tribo current J = 1e-7 A/m^2 and a negligible plasma, 100 steps of 1 s.
#
# Nothing leaves the vehicle, so the field over its surface encloses all the charge brought:
# eps0 * sum(E_n A) = J A_face t, in the analytic formalism as in the full solve ("MATRIX"), which
# also agree on the potential the charge lifts the cube to. The layer charges against its ground
# as V - Vg = (1 - 1/6)(J d / sigma)(1 - exp(-t / tau)), tau = eps0 epsr / sigma: the sixth of the
# vehicle's charge that the face carries on its outside (each face of an equipotential cube
# carries a sixth) does not cross the layer. The remaining steps run at shutdown; the run ends with
# "Surface Charging Exiting Correctly" and the result table agrees with the one of a single process.
#
# Two such cubes on two chassis with their own matrices (which needs the field solver to read
# "SharedSurfaceMatrix = False" from charge.call) share one clock: records every 33 steps read
# 1, 34, 67 and 100 s.
source "$(dirname "$0")/lib.sh"
procs=$1

# surface_case CUBES CHARGE_LIMIT FEM: the decks of CUBES cubes (the second shifted 5 m along x),
# each on its own chassis; chargeLimit.dat gets CHARGE_LIMIT, globalSim.dat "FEM FEM".
surface_case() {
  local cubes=$1
  enter_new_case
  printf 'FEM %s\nSurface TRUE 33\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' "$3" \
    > globalSim.dat
  # Read only with the field solver on: a run of surface charging alone says so.
  printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\nSharedSurfaceMatrix = False\n' > charge.call
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  # 100 steps of 1 s, small against tau = 310 s; dark.
  printf 'a = 1\nb = 1\nN = 100\nT = 100\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf '%b' "$2" > chargeLimit.dat
  printf 'Nodes\nid x y z k word\n' > nodes.dat
  local n=1 c
  for ((c = 0; c < cubes; c++)); do
    for z in 0 1; do
      for y in 0 1; do
        for x in 0 1; do
          echo "$n $((x + 5 * c)) $y $z 1 a" >> nodes.dat
          n=$((n + 1))
        done
      done
    done
  done
  # Two triangles per face, outward; the top face (z = 1) first, the dielectric.
  {
    printf 'h1\nh2\nh3\n'
    for ((c = 0; c < cubes; c++)); do
      for t in "5 6 8" "5 8 7" "1 3 4" "1 4 2" "1 2 6" "1 6 5" "3 7 8" "3 8 4" "1 5 7" "1 7 3" \
               "2 4 8" "2 8 6"; do
        read -r a b d <<< "$t"
        echo "303 1 0 0 0 0 $((a + 8 * c)) $((b + 8 * c)) $((d + 8 * c))"
      done
    done
  } > mesh.dat
  kapton_aluminium_materials
  : > elements_materials.dat
  : > elements_chassis.dat
  for ((c = 0; c < cubes; c++)); do
    printf 'Kapton 0 1 0 0\nKapton 0 1 0 0\n' >> elements_materials.dat
    for k in $(seq 10); do echo "Aluminium 0 1 0 0" >> elements_materials.dat; done
    for k in $(seq 12); do echo "e $((c + 1))" >> elements_chassis.dat; done
  done
}

# The last record's columns: the dielectric's potential minus its ground, the ground, and
# eps0 * sum(E_n A) over the cube (every triangle has area 1/2).
last_record() {
  awk '/^Current time:/ { q = 0 }
       /^(Kapton|Aluminium)/ { q += 8.8541878128e-12 * $3 * 0.5 }
       /^Kapton/ { v = $2; g = $10 }
       END { printf "%.9e %.9e %.9e\n", v - g, g, q }' plexaSURF_results.dat
}

# within A B REL: |A - B| <= REL |B|.
within() {
  awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b;
                                             exit !(d <= r * s) }'
}

# refused_reruns WHAT ENTRY...: re-runs in the directory of a sound run, each refused by a value of
# the surface set-up's decks that it finds after the point where it used to empty the result
# files. Each ends with status 1 and the file and line of the value in charge.out and on standard
# error, and keeps every file of the run before byte for byte. ENTRY is FILE|TEXT|CAUSE[|LOG]:
# FILE is written with TEXT (printf %b) for the re-run and put back after; CAUSE is a whole line
# of charge.out, or, with LOG, a whole line of standard error and LOG a part of charge.out.
refused_reruns() {
  local what=$1 entry deck text cause log kept
  shift
  kept=$(cd .. && new_case)
  result_checksums > "$kept/kept.md5"
  grep -q " plexaSURF_results.dat$" "$kept/kept.md5" || fail "$what: the sound run left no results"
  for entry in "$@"; do
    IFS='|' read -r deck text cause log <<< "$entry"
    rm -f "$kept/sound"
    [[ -f $deck ]] && cp "$deck" "$kept/sound"
    printf '%b' "$text" > "$deck"
    run_plexa
    status=$?
    ((status == 1)) || fail "$what, $cause: status $status"
    if [[ -n $log ]]; then
      expect_text charge.out "$log"
      expect_line stderr.txt "$cause"
    else
      expect_line charge.out "$cause"
      # Standard error names the file, the line and the value; a closing remark in brackets may
      # be the log's alone.
      expect_text stderr.txt "${cause% (*}"
    fi
    if [[ -f $kept/sound ]]; then cp "$kept/sound" "$deck"; else rm "$deck"; fi
    md5sum -c --quiet "$kept/kept.md5" > "$kept/changed.txt" 2>&1 ||
      fail "$what, $cause: the re-run changed the files of the run before: $(tr '\n' ' ' < "$kept/changed.txt")"
  done
}
# environments.dat: a density below 0, and a line 2 that lacks a column (the wake word would be
# read as the z drift).
environments_refused=(
  'environments.dat|SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity -1e-6\nTemperature 1\nSpecies 1 0 1 1\n|environments.dat line 4: the density -1e-6 is below 0 (a density is 0 or more)'
  'environments.dat|SEY 1\nEnvironments 2 0 0 11\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\nSpecies 1 0 1 1\nMaxwellian ions\nDensity 1e-6\nTemperature 1\nSpecies 2 0 1 1\n|environments.dat line 2: the line "Environments 2 0 0 11" gives 3 of the 4 columns after the count (drift velocity x, y, z and the wake word): give all four, or the count alone'
  'environments.dat|SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\nSpecies 1 0 1\n|environments.dat line 6: the species line "Species 1 0 1" gives 2 of the 3 columns after the species (kappa, charge multiplier, mass multiplier): give all three, or the species alone'
)
# The surface files' refusals, each named on standard error with its file, line and value: a
# material name that materials_defined.dat does not define (on the last element line), a value
# of a material block that is not a number, a chassis without its line of values, an element line
# too few in elements_materials.dat, a chassis number that is not one, a secondary-emission yield
# that cannot be fitted (a negative exponent, value 8).
aluminium=$(printf 'Aluminium 0 1 0 0\\n%.0s' {1..9})
values=$(printf 'Value 1\\n%.0s' {1..15})
surface_files_refused=(
  "elements_materials.dat|Kapton 0 1 0 0\\nKapton 0 1 0 0\\n${aluminium}Aluminum 0 1 0 0\\n|elements_materials.dat line 12: the material \"Aluminum\" is not defined in materials_defined.dat (which defines Kapton, Aluminium); name one of its materials, or add a block for it there"
  "materials_defined.dat|Materials 1\\nMaterial Name: Kapton\\nValue1 x\\n${values}|materials_defined.dat line 3: value 1 of material \"Kapton\", \"x\", is not a number"
  'chassis_defined.dat|header\n|chassis_defined.dat line 3: the values of chassis 1 are missing (1 resistances and the fixed potential)'
  "elements_materials.dat|Kapton 0 1 0 0\\nKapton 0 1 0 0\\n${aluminium}|elements_materials.dat holds 11 element lines, mesh.dat 12 elements: give one line per element of mesh.dat, in its order|Elements_Materials Size: 11 , Mesh.dat Size 12"
  "elements_chassis.dat|$(printf 'e 1\\n%.0s' {1..11})e x\\n|elements_chassis.dat line 12: the chassis number \"x\" is not a whole number from 1 to 12"
  'materials_defined.dat|Materials 1\nMaterial Name: Kapton\nValue1 3.5\nValue2 1e-4\nValue3 1e-13\nValue4 7\nValue5 2.1\nValue6 0.15\nValue7 71.2\nValue8 -1\nValue9 312\nValue10 1.77\nValue11 0.455\nValue12 140\nValue13 0\nValue14 1e16\nValue15 1420\nValue16 0\n|materials_defined.dat: the secondary-emission yield of material "Kapton" cannot be fitted to its peak energy 0.15: check its ranges and exponents (values 7 to 10)|Bad SEY Fit for Material Kapton'
)
schedule_refused='timeSteps.dat|a = 1\nb = 1\nN = 100\nT = 1OO\nIntensity = 0\nSun = 0 0 -1\n|timeSteps.dat line 4: "1OO" is not a number (the schedule duration)'

injected=1e-5  # J A_face t [C]
layer=$(awk 'BEGIN { tau = 8.8541878128e-12 * 3.5 / 1e-13;
                     printf "%.9e\n", 5 / 6 * 1e-7 * 1e-4 / 1e-13 * (1 - exp(-100 / tau)) }')
declare -A ground
for mode in analytic MATRIX; do
  limits='Limits\nStability 3\n'
  [[ $mode == MATRIX ]] && limits='Limits\nStability 3\nShading\nMATRIX\n'
  surface_case 1 "$limits" FALSE
  run_plexa
  status=$?
  ((status == 0)) || fail "$mode: exit status $status"
  expect_line charge.out "Surface Charging Exiting Correctly"
  expect_line charge.out \
    "charge.call is not read without the field solver: its keys take no effect in this run"
  expect_line charge.out 'charge.call line 4: "SharedSurfaceMatrix = False" ignored'
  [[ -f plexaSURF_results.dat ]] || { fail "$mode: no plexaSURF_results.dat"; continue; }
  grep -q "^Current time: 1.00000000000000e+02" plexaSURF_results.dat ||
    fail "$mode: no record at 100 s"
  read -r dV Vg q <<< "$(last_record)"
  within "$q" "$injected" 1e-6 || fail "$mode: the field encloses $q C, $injected C came in"
  within "$dV" "$layer" 0.01 || fail "$mode: layer voltage $dV V, analytic $layer V"
  ground[$mode]=$Vg
  [[ $mode == analytic ]] && table=$PWD/plexaSURF_results.dat
done
within "${ground[analytic]}" "${ground[MATRIX]}" 0.01 ||
  fail "the cube rises to ${ground[analytic]} V analytically, to ${ground[MATRIX]} V in full"
# The refusals take the same path on any number of processes: tried on one and two.
if ((procs <= 2)); then
  refused_reruns "surface charging alone" "$schedule_refused" \
    'chassis_defined.dat|header\nchassis 1\n1e12 x\n|chassis_defined.dat line 3: "x" is not a number' \
    "${environments_refused[@]}" "${surface_files_refused[@]}"
fi

if ((procs > 1)); then
  one=$(new_case)
  cp "$(dirname "$table")"/{globalSim.dat,charge.call,environments.dat,timeSteps.dat} "$one"/
  cp "$(dirname "$table")"/{chargeLimit.dat,nodes.dat,mesh.dat} "$one"/
  cp "$(dirname "$table")"/{materials_defined.dat,elements_materials.dat,elements_chassis.dat} \
     "$one"/
  (cd "$one" && "$mpiexec" -n 1 "$plexa" > stdout.txt 2> stderr.txt) || fail "one process failed"
  # Every number of the tables agrees to 1e-9 relative.
  paste -d'\n' "$table" "$one/plexaSURF_results.dat" | awk '
    NR % 2 == 1 { split($0, a); next }
    { n = split($0, b); for (i = 1; i <= n; ++i) if (a[i] != b[i]) {
        x = a[i] + 0; y = b[i] + 0; d = x - y; if (d < 0) d = -d; s = (x < 0 ? -x : x) + 1e-30;
        if (d > 1e-9 * s) { bad = 1 } } }
    END { exit bad }' || fail "the tables of $procs processes and of one differ"
fi

# Two cubes, two chassis, independent matrices: the field solver runs one short step, so that
# charge.call is read, and the surface steps all run at shutdown.
surface_case 2 'Limits\nStability 3\n' TRUE
box_mesh
box_deck
run_plexa
status=$?
((status == 0)) || fail "two chassis: exit status $status"
expect_line charge.out "Surface Charging Exiting Correctly"
times=$(awk '/^Current time:/ { printf "%s%.6g", sep, $3; sep = " " }' plexaSURF_results.dat)
[[ $times == "1 34 67 100" ]] || fail "two chassis: records at '$times' s, not '1 34 67 100'"
# Each cube keeps its own charge.
awk '/^Current time:/ { q[1] = q[2] = 0 }
     /^(Kapton|Aluminium)/ { q[$NF] += 8.8541878128e-12 * $3 * 0.5 }
     END { for (c = 1; c <= 2; ++c) { d = q[c] / 1e-5 - 1; if (d < 0) d = -d; if (d > 1e-6) bad = 1 }
           exit bad }' plexaSURF_results.dat || fail "two chassis: a cube lost charge"
if ((procs <= 2)); then
  refused_reruns "two chassis" "$schedule_refused" \
    'chassis_defined.dat|header\nchassis 1\n1e12 1e12 0\nchassis 2\n1e12 x 0\n|chassis_defined.dat line 5: "x" is not a number'
fi

# Two cubes again, unconnected, under adaptive steps that grow from 0.1 s to 2 s: the layer of the
# first ("KaptonA") takes 1e-12 A/m^2, that of the second ("KaptonB") 1e-9 A/m^2, which lifts its
# cube faster than a step may go, so its solution halves one step after another while the first
# never does. They share the clock, yet each cube charges as in a run of its own: every layer
# potential of the two-chassis run equals that of the cube's own run at the same time, the slow
# cube's own run taking whole steps where the shared clock took halves.
halving_case() {
  surface_case "$1" 'Limits\n1\nShading\nANALYTIC\n\nADAPTIVE\n' "$2"
  sed -i 's/^Surface TRUE 33$/Surface TRUE 1/' globalSim.dat  # a record every step
  printf 'a = 0.1\nb = 2\nN = 10\nT = 40\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'header\nchassis 1\n1e12 1e12 0\nchassis 2\n1e12 1e12 0\n' > chassis_defined.dat
  awk '/^Materials/ { print "Materials 3"; next }
       /^Material Name: Kapton/ { kapton = 1; next }
       /^Material Name:/ { if (kapton) { for (t = 1; t <= 2; ++t) {
                             print "Material Name: Kapton" (t == 1 ? "A" : "B")
                             for (i = 1; i <= n; ++i) print line[i]
                             print "Tribo " (t == 1 ? "1e-12" : "1e-9") } }
                           kapton = 0 }
       kapton && !/^Tribo/ { line[++n] = $0; next }
       !kapton { print }' materials_defined.dat > materials.tmp && mv materials.tmp materials_defined.dat
}
# layers: "time material potential" of the first layer element of each material in every record.
layers() {
  awk '/^Current time:/ { t = $3; delete seen }
       /^Kapton/ { if (!($1 in seen)) { seen[$1] = 1; printf "%.9g %s %s\n", t, $1, $2 } }' \
    plexaSURF_results.dat
}
halving_case 2 TRUE
sed -i '1,2s/^Kapton /KaptonA /; 13,14s/^Kapton /KaptonB /' elements_materials.dat
box_mesh
box_deck
run_plexa || fail "halving chassis: exit status $?"
together=$(layers)
# A cube that waits for the other in a pass shows the currents of its last step, not none.
awk '/^Kapton/ && $4 == 0 { bad = 1 } END { exit bad }' plexaSURF_results.dat ||
  fail "halving chassis: a record without the layer's environment current"
for cube in A B; do
  halving_case 1 FALSE
  sed -i "s/^Kapton /Kapton$cube /" elements_materials.dat
  run_plexa || fail "cube $cube alone: exit status $?"
  alone=$(layers)
  # Each record of the cube's own run has its twin in the two-chassis run, to 1e-6 relative.
  awk -v cube="Kapton$cube" 'NR == FNR { if ($2 == cube) v[$1] = $3; next }
       { ++n; if (!($1 in v)) { missing = 1; exit }
         d = $3 - v[$1]; if (d < 0) d = -d; s = $3 < 0 ? -$3 : $3; if (d > 1e-6 * s) bad = 1 }
       END { exit missing || bad || n < 10 }' <(echo "$together") <(echo "$alone") ||
    fail "cube $cube charges otherwise beside a cube that halves its steps than alone"
done
finish
