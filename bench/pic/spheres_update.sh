#!/usr/bin/env bash
# The first particle update of 100 steps on the shell between two absorbing spheres (about 32,000
# tetrahedra from spheres.geo, meshed by Gmsh), 2 particles of each of two environments per element,
# every absorbed particle booked on its exit face (PIC_Flux): the update's phase times from
# charge.out and the wall time of the whole run.
#
#   bench/pic/spheres_update.sh [build dir] [processes]
#
# The build dir (default build/bench, as the README builds it) holds bin/plexa; Gmsh must be installed
# (Debian: apt-get install gmsh).
# env: PLEXA_SPHERES_PER_ELEMENT (2): particles of each environment per element.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/bench}" && pwd)
procs=${2:-1}
perElement=${PLEXA_SPHERES_PER_ELEMENT:-2}
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
gmsh -3 -format msh2 -o spheres.msh "$top/bench/pic/spheres.geo" > gmsh.log
python3 "$top/tools/msh2charge.py" spheres.msh .
elements=$(wc -l < charge.elmt)
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
  > globalSim.dat
cat > charge.call <<END
Intervals = 1
Sizes = 1e-5
Output = 1
Boundary 1 = 0
Boundary 2 = 0
Source 1 = Analytic 0
Material 1 = 1 0 0 0 0
Body 1 = 1 1
PIC_Body 1 = Reflect 1 1 1 1
PIC_Max_Iterations = 100
PIC_Flux = True
END
cat > environmentsP.dat <<END
PIC Grid 60 60 60
Environments 2 $((2 * perElement * elements)) 0 0 0 0
Maxwellian electrons
Density 1.0e6
Temperature 2
Species 1
Maxwellian ions
Density 1.0e6
Temperature 2
Species 2 1 1 1
END
start=$(date +%s.%N)
"$mpiexec" -n "$procs" "$build/bin/plexa" > stdout.txt 2> stderr.txt || {
  echo "plexa failed:"; tail -n 20 charge.out stderr.txt; exit 1; }
end=$(date +%s.%N)
echo "elements: $elements, processes: $procs, particles per element and environment: $perElement"
grep -m1 '^Particle Count: ' charge.out || true
grep -c '^Updating PIC for Iteration: ' charge.out | sed 's/^/particle steps: /'
for label in "Total PIC Time: " "Partition: " "Refresh: " "Element Update: " \
  "Particle Propagate: " "Reflection: " "Field Updates: " "Charge Interpolation: " \
  "Sheath Processing: "; do
  grep -m1 "^$label" charge.out || true
done
awk -v s="$start" -v e="$end" 'BEGIN { printf "wall time of the whole run: %.1f s\n", e - s }'
