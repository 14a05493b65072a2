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
finish
