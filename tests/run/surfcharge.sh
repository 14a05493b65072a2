# Surface charging through the driver, alone (no field solver): a dark dielectric layer (Kapton-like,
# thickness d = 1e-4 m, relative permittivity 3.5, conductivity 1e-13 S/m) on one face of an
# aluminium cube, under a constant tribo current J = 1e-7 A/m^2 and a negligible plasma, charges
# against its ground as V - Vg = (J d / sigma)(1 - exp(-t / tau)), tau = eps0 epsr / sigma. The
# remaining steps run at shutdown; the run ends with "Surface Charging Exiting Correctly" and the
# result table agrees with the one of a single process.
source "$(dirname "$0")/lib.sh"
procs=$1

surface_case() {
  enter_new_case
  printf 'FEM FALSE\nSurface TRUE 33\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' \
    > globalSim.dat
  printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n' > charge.call
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  # 100 steps of 1 s, small against tau = 310 s; dark.
  printf 'a = 1\nb = 1\nN = 100\nT = 100\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits\nStability 3\n' > chargeLimit.dat
  printf 'Nodes\nid x y z k word\n' > nodes.dat
  local n=1
  for z in 0 1; do
    for y in 0 1; do
      for x in 0 1; do
        echo "$n $x $y $z 1 a" >> nodes.dat
        n=$((n + 1))
      done
    done
  done
  # Two triangles per face, outward; the top face (z = 1) first, the dielectric.
  {
    printf 'h1\nh2\nh3\n'
    for t in "5 6 8" "5 8 7" "1 3 4" "1 4 2" "1 2 6" "1 6 5" "3 7 8" "3 8 4" "1 5 7" "1 7 3" \
             "2 4 8" "2 8 6"; do
      echo "303 1 0 0 0 0 $t"
    done
  } > mesh.dat
  {
    echo "Materials 2"
    echo "Material Name: Kapton"
    k=1
    for v in 3.5 1e-4 1e-13 7 2.1 0.15 71.2 0.6 312 1.77 0.455 140 0 1e16 1420 0; do
      echo "Value$k $v"
      k=$((k + 1))
    done
    echo "Tribo 1e-7"
    echo "Material Name: Aluminium"
    k=1
    for v in 1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 0 1e16 2700 0; do
      echo "Value$k $v"
      k=$((k + 1))
    done
  } > materials_defined.dat
  {
    printf 'Kapton 0 1 0 0\nKapton 0 1 0 0\n'
    for k in $(seq 10); do echo "Aluminium 0 1 0 0"; done
  } > elements_materials.dat
}

# The last record's dielectric potential minus its ground.
layer_voltage() {
  awk '/^Current time:/ { n = 0 } /^Kapton/ { v = $2; g = $10 } END { printf "%.9e\n", v - g }' \
    plexaSURF_results.dat
}

surface_case
run_plexa
status=$?
((status == 0)) || fail "exit status $status"
expect_line charge.out "Surface Charging Exiting Correctly"
[[ -f plexaSURF_results.dat ]] || { fail "no plexaSURF_results.dat"; finish; }
grep -q "^Current time: 1.00000000000000e+02" plexaSURF_results.dat || fail "no record at 100 s"
dV=$(layer_voltage)
expected=$(awk 'BEGIN { tau = 8.8541878128e-12 * 3.5 / 1e-13;
                        printf "%.9e\n", 1e-7 * 1e-4 / 1e-13 * (1 - exp(-100 / tau)) }')
awk -v a="$dV" -v b="$expected" 'BEGIN { exit !(a > 0.99 * b && a < 1.01 * b) }' ||
  fail "layer voltage $dV V, analytic $expected V"
table=$PWD/plexaSURF_results.dat

if ((procs > 1)); then
  one=$(new_case)
  cp globalSim.dat charge.call environments.dat timeSteps.dat chargeLimit.dat nodes.dat mesh.dat \
     materials_defined.dat elements_materials.dat "$one"/
  (cd "$one" && "$mpiexec" -n 1 "$plexa" > stdout.txt 2> stderr.txt) || fail "one process failed"
  # Every number of the tables agrees to 1e-9 relative.
  paste -d'\n' "$table" "$one/plexaSURF_results.dat" | awk '
    NR % 2 == 1 { split($0, a); next }
    { n = split($0, b); for (i = 1; i <= n; ++i) if (a[i] != b[i]) {
        x = a[i] + 0; y = b[i] + 0; d = x - y; if (d < 0) d = -d; s = (x < 0 ? -x : x) + 1e-30;
        if (d > 1e-9 * s) { bad = 1 } } }
    END { exit bad }' || fail "the tables of $procs processes and of one differ"
fi
finish
