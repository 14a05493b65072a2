# The current a small attracting collector draws in an injected, field-coupled plasma does not
# depend on population control: the run with it (the default) and the run without it agree within
# two standard errors, and both lie near the orbit-limited current, the most a collisionless
# plasma can bring to a sphere.
#
# A sphere of 1 mm at the centre of a sphere of 15 mm (data/coupledcollector, 5356 tetrahedra from
# 0.4 mm at the collector to 4 mm at the outer wall), held at 4.5 V against the grounded outer
# wall. Electrons and protons at 1e11 m^-3 and 1000 K are held at their density in the elements
# along the outer wall ("PIC_Density_Surface"), so those that come in carry the weight of the
# large elements there, some thousand times that of the first population at the collector. Both
# are a "PIC_Source" of the field; 2 particles per element and species; the collector takes every
# particle that reaches it ("PIC_Loss_Surface"). The electron current of each update of 20 steps
# of 2e-10 s comes from the flux file ("PIC_Flux = True"): each collector node's flux density
# over the mean area of the faces around it. Averaged over the updates after the first SKIP
# (0.42 us by default), against the orbit-limited current e n A sqrt(kT / (2 pi m)) (1 + eV / kT).
#
# Merges that gave the particles they kept new velocities (three into two about their mean)
# acted like collisions: they refilled the orbits that meet the collector, which the collector
# empties, and the current with population control was 1.11 times the current without it.
#
# Usage: coupledcollector.sh <plexa> <mpiexec> <source-dir> PROCS [INTERVALS [SKIP]]
source "$(dirname "$0")/lib.sh"
procs=$1
intervals=${2:-200}
skip=${3:-105}
mesh=$source_dir/tests/run/data/coupledcollector

# coupled_case CONTROL: the case with population control CONTROL (on or off); run, its status in
# $status.
coupled_case() {
  enter_new_case
  cp "$mesh"/charge.pts "$mesh"/charge.elmt "$mesh"/charge.bnd .
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  {
    printf 'Intervals = %s\nSizes = 4e-9\nOutput = 1000\nTolerance = 1e-8\n' "$intervals"
    printf 'Boundary 1 = 0\nBoundary 2 = 4.5\n'
    printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 1 0 0\n'
    printf 'PIC_Loss_Surface 2 = 1 1.0\nPIC_Loss_Surface 2 = 2 1.0\n'
    printf 'PIC_Density_Surface 1 = 1 1e11\nPIC_Density_Surface 1 = 2 1e11\n'
    printf 'PIC_Fixed_DT = 2e-10\nPIC_Max_Iterations = 20\nPIC_Flux = True\n'
    [[ $1 == off ]] && echo 'PIC_Renormalize = False'
  } > charge.call
  printf '%s\n' 'PIC Grid 20 20 20' 'Environments 2 21424 0 0 0 0' 'Maxwellian electrons' \
    'Density 1e11' 'Temperature 0.0861733' 'Species 1' 'Maxwellian protons' 'Density 1e11' \
    'Temperature 0.0861733' 'Species 2 0 1 1' > environmentsP.dat
  run_plexa < /dev/null
  status=$?
}

# current: "mean se" of the electron current over the orbit-limited current in the case entered,
# over the updates after the first $skip, the standard error from the spread of the updates.
current() {
  awk -v skip="$skip" '
    FILENAME == ARGV[1] { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
    FILENAME == ARGV[2] {
      if ($2 != 2) next
      a = $6; b = $7; c = $8
      ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]
      vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
      cx = uy * vz - uz * vy; cy = uz * vx - ux * vz; cz = ux * vy - uy * vx
      area = 0.5 * sqrt(cx * cx + cy * cy + cz * cz)
      around[a] += area; around[b] += area; around[c] += area
      faces[a]++; faces[b]++; faces[c]++
      next
    }
    function take() { if (k > skip) { s += I; s2 += I * I; n++ } }
    /^Current time:/ { if (k) take(); k++; I = 0; next }
    # Flux file nodes count from 0, the mesh files from 1; the third column is the electrons.
    $1 ~ /^[0-9]+$/ && NF == 7 && (($1 + 1) in faces) { I -= $6 * around[$1 + 1] / faces[$1 + 1] }
    END {
      if (k) take()
      if (n < 2) exit 1
      pi = 3.14159265358979
      flux = 1e11 * sqrt(1.380649e-23 * 1000 / (2 * pi * 9.1093837e-31))
      oml = 1.602176634e-19 * flux * 4 * pi * 1e-6 * (1 + 4.5 / 0.0861733)
      m = s / n
      printf "%.4f %.4f\n", m / oml, sqrt((s2 / n - m * m) / (n - 1)) / oml
    }' charge.pts charge.bnd picFLUX_results.dat
}

results=()
for control in on off; do
  coupled_case "$control"
  ((status == 0)) || fail "population control $control: the run exited with status $status"
  result=$(current) || fail "population control $control: too few flux records"
  results+=("$result")
  echo "population control $control: current over orbit-limited $result (mean, standard error)"
  read -r mean _ <<< "$result"
  # A sheath of the plasma's own charge keeps the current below the orbit-limited one, but not far.
  awk -v m="${mean:-0}" 'BEGIN { exit !(m > 0.7 && m < 1.05) }' ||
    fail "population control $control: current $mean of the orbit-limited current"
done
if ((${#results[@]} == 2)); then
  read -r on son <<< "${results[0]}"
  read -r off soff <<< "${results[1]}"
  awk -v a="$on" -v b="$off" -v sa="$son" -v sb="$soff" \
    'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 2 * sqrt(sa * sa + sb * sb)) }' ||
    fail "population control on draws $on of the orbit-limited current, off $off"
fi

finish
