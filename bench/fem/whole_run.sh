#!/usr/bin/env bash
# Set-up time, time per step and peak memory per rank of whole plexa runs on the plates case: a
# 20 x 20 x 10 mm box of tetrahedra between two electrodes (a volume source, 0 V below, 100 V
# above), 55 x 55 x 56 cells of 6 tetrahedra = 1,016,400 elements and 178,752 nodes by default.
#
#   bench/fem/whole_run.sh [build dir] [NX NY NZ]        (default: build/bench 55 55 56)
#
# env: PROCS ("1 2 4"), REPS (3), STEPS ("1 9": the longer run spreads the noise of a
# machine whose speed moves over more steps).
# Each configuration runs with the two step counts of STEPS, REPS times, the repetitions
# outermost. In each repetition the time per step is the difference of the two run times over the
# difference of the step counts, and the set-up time is the shorter run's time less its steps (both
# from the run's own "total time is" line, so MPI start-up and exit are left out); the memory is
# the largest resident set of each rank (GNU time). Medians over the repetitions; the machine's
# load is printed before and after.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/bench}" && pwd)
cells=("${2:-55}" "${3:-55}" "${4:-56}")
PROCS=${PROCS:-"1 2 4"}
REPS=${REPS:-3}
read -r short long <<<"${STEPS:-1 9}"
plexa=$build/bin/plexa
boxmesh=$build/src/mesh/tools/plexa-boxmesh
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/mesh"
"$boxmesh" --kind tet --cells "${cells[@]}" --size 0.02 0.02 0.01 --out "$work/mesh" >&2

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

run() {  # procs steps rep -> "total_seconds peak_kb_rank0 peak_kb_rank1 ..."
  local dir=$work/p$1-s$2-r$3
  mkdir -p "$dir"
  cp "$work/mesh"/* "$dir/"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > "$dir/globalSim.dat"
  deck "$2" > "$dir/charge.call"
  (cd "$dir" && "$mpiexec" -n "$1" sh -c '/usr/bin/time -f "%M" -o peak.${PMI_RANK:-0} "$0"' \
    "$plexa" > stdout.txt 2> stderr.txt)
  local total
  total=$(grep -oE 'total time is [0-9.e+-]+' "$dir/charge.out" | awk '{print $4}')
  local peaks=""
  for ((r = 0; r < $1; ++r)); do peaks="$peaks $(tail -1 "$dir/peak.$r")"; done
  echo "$total$peaks"
  rm -rf "$dir"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load before: $(uptime)"
declare -A setup step peak
for r in $(seq 1 "$REPS"); do
  for p in $PROCS; do
    read -r ts _ <<<"$(run "$p" "$short" "$r")"
    read -r tl peaks <<<"$(run "$p" "$long" "$r")"
    read -r st su <<<"$(awk -v a="$ts" -v b="$tl" -v s="$short" -v l="$long" 'BEGIN {
      step = (b - a) / (l - s); print step, a - s * step }')"
    step[$p]+="$st "
    setup[$p]+="$su "
    peak[$p]+="$(tr ' ' '\n' <<<"$peaks" | sort -g | tail -1) "
    echo "rep $r, $p processes: $short steps $ts s, $long steps $tl s, peak KB per rank:$peaks" >&2
  done
done
echo "load after: $(uptime)"
echo
echo "elements $((cells[0] * cells[1] * cells[2] * 6)), medians of $REPS repetitions"
echo
echo "| processes | set-up s | s per step | peak MB per rank (largest rank) |"
echo "|---:|---:|---:|---:|"
for p in $PROCS; do
  # shellcheck disable=SC2086
  su=$(printf '%s\n' ${setup[$p]} | median)
  # shellcheck disable=SC2086
  st=$(printf '%s\n' ${step[$p]} | median)
  # shellcheck disable=SC2086
  pk=$(printf '%s\n' ${peak[$p]} | median)
  awk -v p="$p" -v a="$su" -v b="$st" -v k="$pk" 'BEGIN {
    printf "| %d | %.2f | %.3f | %.0f |\n", p, a, b, k / 1024 }'
done
