# Nearest-neighbour storage ("Neighbor 2" on globalSim.dat line 7) on a vehicle with a dielectric
# layer: a floating aluminium cube of side 1 m, each face in 4 x 4 squares of two triangles, its
# top face under Kapton, which a tribo current of 1e-11 A/m^2 charges for 30 s; dark, in a trace of
# plasma, at the default step caps, a record after the first step and the last. In nearest-neighbour
# storage with either update (the analytic formalism, the default, or "MATRIX") as in full storage,
# Gauss's law over the cube, eps0 * sum(E_n A) over its panels with the field the run reports,
# counts the 3e-10 C that came, to 1e-6. The near-pair matrices hold more charge per volt than the
# cube does: the log says so once, with the figure.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/surfacecubes.sh"
procs=$1

injected=3e-10
for storage in nearest full; do
  for mode in ANALYTIC MATRIX; do
    [[ $storage == full && $mode == MATRIX ]] && continue
    what="$storage storage, $mode"
    enter_new_case
    neighbours=x
    [[ $storage == nearest ]] && neighbours="Neighbor 2"
    printf 'FEM FALSE\nSurface TRUE 29\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\n%s\nx\n' \
      "$neighbours" > globalSim.dat
    printf 'a = 1\nb = 1\nN = 30\nT = 30\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
    printf 'Limits\nStability 1\nShading\n%s\n' "$mode" > chargeLimit.dat
    cube_mesh 1 4
    awk '{ print ($2 == 6 ? "Kapton" : "Aluminium") " 0 1 0 0"; print "e 1" > "elements_chassis.dat" }' \
      faces.txt > elements_materials.dat
    kapton_aluminium_materials
    sed -i 's/^Tribo .*/Tribo 1e-11/' materials_defined.dat
    printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
    run_plexa || { fail "$what: exit status $?"; continue; }
    expect_line charge.out "Surface Charging Exiting Correctly"
    # The last record; every triangle has area 1/32.
    q=$(awk '/^Current time:/ { q = 0 } /^(Kapton|Aluminium)/ { q += 8.8541878128e-12 * $3 / 32 }
             END { printf "%.12e\n", q }' plexaSURF_results.dat)
    awk -v q="$q" -v i="$injected" 'BEGIN { d = q / i - 1; if (d < 0) d = -d; exit !(d <= 1e-6) }' ||
      fail "$what: the field over the cube encloses $q C, $injected C came in"
    lines=$(grep -c "^Nearest-neighbour storage: the near-pair matrices hold " charge.out)
    expected=0
    [[ $storage == nearest ]] && expected=1
    [[ $lines == "$expected" ]] ||
      fail "$what: the log tells of the near-pair capacitance $lines times"
  done
done
# The layer voltage. The cube's Kapton charged by -1e-6 A/m^2 for 30 s at steps of 1 s, no step
# caps; the cube graded (each face's squares growing by a factor G from one edge to the other
# along both axes) with G = 1 and 4. Nearest-neighbour storage of order 1, 2 and 3 is an
# approximation of the full matrices, not other physics: the voltage across the layer (mean
# Kapton potential less mean aluminium potential, some -75 V) is within 3 % of full storage's.
# The near-pair matrices' diagonal, kept dominant, must hold charge by the element's potential
# over its ground: a floor against space charges the layer by the whole vehicle's potential.
layer_voltage() {  # layer_voltage ORDER GRADE: the last record's, ORDER 0 for full storage
  enter_new_case
  local neighbours=x
  (($1 > 0)) && neighbours="Neighbor $1"
  printf 'FEM FALSE\nSurface TRUE 29\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\n%s\nx\n' \
    "$neighbours" > globalSim.dat
  printf 'a = 1\nb = 1\nN = 30\nT = 30\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits\nStability 3\nShading\n' > chargeLimit.dat
  cube_mesh 1 4
  awk -v g="$2" 'NR <= 2 { print; next }
                 { for (k = 2; k <= 4; ++k) if (g != 1) $k = sprintf("%.17g", (g ^ $k - 1) / (g - 1))
                   print }' nodes.dat > nodes.tmp && mv nodes.tmp nodes.dat
  awk '{ print ($2 == 6 ? "Kapton" : "Aluminium") " 0 1 0 0"; print "e 1" > "elements_chassis.dat" }' \
    faces.txt > elements_materials.dat
  kapton_aluminium_materials
  sed -i 's/^Tribo .*/Tribo -1e-6/' materials_defined.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  run_plexa || { echo "exit status $?"; return; }
  awk '/^Current time:/ { k = a = na = 0 } /^Kapton/ { k += $2; nk++ } /^Aluminium/ { a += $2; na++ }
       /^Current time:/ { nk = 0 }
       END { printf "%.9g\n", k / nk - a / na }' plexaSURF_results.dat
}
for grade in 1 4; do
  full=$(layer_voltage 0 "$grade")
  awk -v v="$full" 'BEGIN { exit !(v < -50 && v > -110) }' ||
    fail "grade $grade: full storage gives $full V across the layer"
  for order in 1 2 3; do
    near=$(layer_voltage "$order" "$grade")
    awk -v a="$near" -v b="$full" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= -0.03 * b) }' ||
      fail "grade $grade, order $order: $near V across the layer, $full V with full storage"
  done
done
finish
