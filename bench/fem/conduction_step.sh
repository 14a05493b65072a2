#!/usr/bin/env bash
# Time per conduction step, solver iterations and peak memory per process of whole plexa runs on
# generated boxes of hexahedra between two electrodes (a volume source and a 100 V bias).
#
#   bench/fem/conduction_step.sh [build dir] [cells per axis ...]     (default: build/bench 22 47)
#
# 22^3 is about 1e4 elements, 47^3 about 1e5, 100^3 1e6. The time per step is the difference of
# the total run times of runs with 12 and 2 steps, divided by 10; the iterations are those of the
# last potential solve and of the last gradient solve; the memory is the largest resident set of
# any process (GNU time).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/bench}" && pwd)
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(22 47)
plexa=$build/bin/plexa
boxmesh=$build/src/mesh/tools/plexa-boxmesh
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deck() {
  cat <<DECK
Intervals = $1
Sizes = 1.0
Output = 1000
Tolerance = 1e-14
MaxIter = 2000
Source 1 = Analytic 1e-3
Body 1 = 1 1
Material 1 = 3.0 1e-12 2e7 0 1
Boundary 1 = Null
Boundary 2 = Null
Boundary 3 = Null
Boundary 4 = Null
Boundary 5 = 0
Boundary 6 = 100
DECK
}

run() {  # cells procs steps -> "total_seconds peak_kb potential_iterations grad_iterations"
  local dir=$work/c$1-p$2-s$3
  mkdir -p "$dir"
  cp "$work/mesh$1"/* "$dir/"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > "$dir/globalSim.dat"
  deck "$3" > "$dir/charge.call"
  (cd "$dir" && "$mpiexec" -n "$2" /usr/bin/time -f "peak %M" -o /dev/stderr "$plexa" \
    > stdout.txt 2> stderr.txt)
  local total peak potential grad
  total=$(grep -oE 'total time is [0-9.e+-]+' "$dir/charge.out" | awk '{print $4}')
  peak=$(grep -oE '^peak [0-9]+' "$dir/stderr.txt" | awk 'BEGIN{m=0}{if($2>m)m=$2}END{print m}')
  potential=$(awk '/Starting Potential Solver/{p=1;next} p&&/Iteration/{n=$3} /Starting Grad Solver 1/{p=0}
                   END{print n}' "$dir/charge.out")
  grad=$(awk '/Starting Grad Solver 3/{p=1;next} p&&/Iteration/{n=$3} /Simulation Update/{p=0}
              END{print n}' "$dir/charge.out")
  echo "$total $peak $potential $grad"
}

printf '%-10s %-6s %-14s %-10s %-10s %-14s\n' elements procs "s/step" "pot. it." "grad it." "peak MB/proc"
for cells in "${sizes[@]}"; do
  mkdir -p "$work/mesh$cells"
  "$boxmesh" --kind hex --cells "$cells" "$cells" "$cells" --size 0.02 0.02 0.01 \
    --out "$work/mesh$cells" > /dev/null
  for procs in 1 2 4; do
    read -r t2 _ _ _ <<< "$(run "$cells" "$procs" 2)"
    read -r t12 peak pit git <<< "$(run "$cells" "$procs" 12)"
    step=$(awk -v a="$t12" -v b="$t2" 'BEGIN{printf "%.4f", (a-b)/10}')
    printf '%-10s %-6s %-14s %-10s %-10s %-14s\n' $((cells * cells * cells)) "$procs" "$step" \
      "$pit" "$git" "$((peak / 1024))"
  done
done
