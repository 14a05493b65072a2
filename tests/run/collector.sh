# Population control must not change what a surface collects: a small attracting collector in a
# box of thermal plasma draws the same current with population control on (the default) and off,
# within three standard errors of the difference.
#
# A sphere of 1 mm at the centre of a 2 cm cube (data/collector, 7503 tetrahedra) held at 4.5 V
# against the grounded walls; the field is the vacuum field (no space charge), so the particles
# are test particles in the Coulomb-like field of the sphere. Electrons at 1000 K (kT = 0.086 eV,
# so the sphere attracts them with 52 kT) fill the box; the walls reflect them and the sphere
# absorbs every one that reaches it, so the only change in the box's particle number (the sum of
# the weights, which merges and splits keep) is what the sphere collects. Its collected current
# over the box's content is the fraction of the box's electrons taken per interval, compared over
# the second half of the run (intervals 21 to 40 of 4 ns): by then the electrons have fallen from
# the walls (some 40 ns) and the orbits that meet the sphere have emptied, and merges that turn
# velocities refill them. At -4.5 V the same holds for protons on a step 43 times longer (the
# square root of the mass ratio), which gives them the same orbits in the same number of steps.
# Each run takes some minutes in a sanitizer build: the effect of merges needs the orbits to
# empty, which takes the whole run.
#
# Over eight runs of each, on 2 and 4 processes, merges of the lightest particle with its two
# nearest moved to their mean position took 1.02 to 1.07 times what the runs without population
# control took (2 to 4 standard errors); merges of the closest three that keep the places of two
# take 0.98 to 1.03 (within 1.7). The merges before those, pairs turned towards the mean momentum,
# took 1.4 to 1.5. One run's standard error comes from the spread of its 20 interval differences:
# batches of several intervals leave too few to estimate it, and a run then fails on a standard
# error that came out small by chance.
#
# Merges that mix velocities of different directions act like collisions that take angular
# momentum from the particles on their way in, and raise the current an attracting collector
# draws by half: the current must not depend on population control.
source "$(dirname "$0")/lib.sh"
procs=$1
mesh=$source_dir/tests/run/data/collector

# collector_case SIGN PARTICLES INTERVALS CONTROL: a case of the sphere at SIGN 4.5 V (+ electrons,
# - protons), PARTICLES particles, INTERVALS intervals of 20 steps, population control CONTROL
# (on or off); run, its status in $status.
collector_case() {
  enter_new_case
  cp "$mesh"/charge.pts "$mesh"/charge.elmt "$mesh"/charge.bnd .
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  local dt species name bias
  if [[ $1 == + ]]; then
    dt=2e-10 species='Species 1' name=electrons bias=4.5
  else
    dt=8.6e-9 species='Species 2 1 1 1' name=protons bias=-4.5
  fi
  {
    printf 'Intervals = %s\nSizes = %s\nOutput = 1000\nTolerance = 1e-12\n' "$3" \
      "$(awk -v d=$dt 'BEGIN { print 20 * d }')"
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    echo "Boundary 7 = $bias"
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 0\nPIC_Loss_Surface 7 = 1 1.0\n'
    printf 'PIC_Fixed_DT = %s\nPIC_Max_Iterations = 20\n' "$dt"
    [[ $4 == off ]] && echo 'PIC_Renormalize = False'
  } > charge.call
  printf '%s\n' 'PIC Grid 20 20 20' "Environments 1 $2 0 0 0 0" "Maxwellian $name" \
    'Density 1e11' 'Temperature 0.0861733' "$species" > environmentsP.dat
  run_plexa < /dev/null
  status=$?
}

# paired SKIP BATCH ON OFF: "on off ratio difference se" of the fractions of the box's particles
# the sphere took per interval in the charge.out files ON and OFF, over the intervals after the
# first SKIP. Both boxes drain alike (the electrons on orbits that meet the sphere go first), so
# the fraction falls through the run; the difference of the two runs interval by interval does
# not carry that trend, and its standard error comes from batches of BATCH intervals.
paired() {
  paste <(awk '/^By Particles: / { print $7 }' "$3") <(awk '/^By Particles: / { print $7 }' "$4") |
    awk -v skip="$1" -v batch="$2" '
      NF == 2 { a[k] = $1; b[k] = $2; k++ }
      END {
        for (j = skip + 1; j + batch - 1 < k; j += batch) {
          s = 0
          for (i = j; i < j + batch; ++i) {
            ra = (a[i - 1] - a[i]) / a[i - 1]
            rb = (b[i - 1] - b[i]) / b[i - 1]
            s += ra - rb
            on += ra
            off += rb
          }
          x[++n] = s / batch
        }
        if (n < 2 || off <= 0) exit 1
        for (i = 1; i <= n; ++i) m += x[i] / n
        for (i = 1; i <= n; ++i) v += (x[i] - m) ^ 2 / (n - 1)
        printf "%.5e %.5e %.4f %.4e %.4e\n", on / (n * batch), off / (n * batch), on / off, m,
          sqrt(v / n)
      }'
}

# Each case: sign of the bias|particles|intervals of 20 steps|intervals skipped|batch.
while IFS='|' read -r sign particles intervals skip batch; do
  label="the sphere at ${sign}4.5 V with $particles particles"
  runs=()
  for control in on off; do
    collector_case "$sign" "$particles" "$intervals" "$control"
    ((status == 0)) ||
      fail "$label, population control $control: the run exited with status $status"
    runs+=("$dir/charge.out")
  done
  result=$(paired "$skip" "$batch" "${runs[@]}") || {
    fail "$label: too few intervals to compare"
    continue
  }
  read -r on off ratio difference se <<< "$result"
  echo "$label: taken per interval with population control $on, without $off (ratio $ratio," \
    "difference $difference +- $se)"
  awk -v d="$difference" -v se="$se" 'BEGIN { if (d < 0) d = -d; exit !(d <= 3 * se) }' ||
    fail "$label: population control on takes $on of the box per interval, off $off" \
      "(difference $difference, standard error $se)"
done << 'CASES'
+|20000|40|20|1
-|20000|40|20|1
CASES

finish
