#!/usr/bin/env bash
# Two jobs on the same cores, as when two users' runs land on one node: two plexa runs of
# examples/slab on PROCS processes each, started together on the same PROCS cores, for each way of
# waiting in MPI (PLEXA_MPI_WAIT: yield, the default, spin). Prints the wall time of each pair and
# its ratio to the pair yielding in the same repetition. Repetitions are interleaved (the machine
# may be shared: only figures taken side by side compare); the load is printed before and after.
#
#   bench/platform/shared_cores.sh [BUILD_DIR]
#
# env: REPS (3), PROCS (3), CPUS (a taskset list of PROCS cores; default the last PROCS cores),
#      LIMIT (seconds a pair may take before it is stopped, 300), MODES ("yield default spin").
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
plexa=$build/bin/plexa
[[ -x $plexa ]] || { echo "no plexa in $build/bin" >&2; exit 1; }
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
REPS=${REPS:-3}
PROCS=${PROCS:-3}
LIMIT=${LIMIT:-300}
cores=$(nproc)
CPUS=${CPUS:-$((cores - PROCS))-$((cores - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load before: $(uptime)"
echo "| repetition | PLEXA_MPI_WAIT | seconds for the pair | / yield |"
echo "|---:|---|---:|---:|"
for r in $(seq 1 "$REPS"); do
  yielding=""
  for mode in ${MODES:-yield default spin}; do
    for j in 1 2; do
      rm -rf "$work/run$j"
      cp -r "$top/examples/slab" "$work/run$j"
    done
    start=$(date +%s.%N)
    for j in 1 2; do
      (
        cd "$work/run$j"
        if [[ $mode != default ]]; then export PLEXA_MPI_WAIT=$mode; fi
        PATH=$build/bin:$PATH timeout "$LIMIT" taskset -c "$CPUS" "$mpiexec" -n "$PROCS" "$plexa" \
          > out.txt 2>&1 || echo "rep $r $mode: run $j failed or was stopped" >&2
      ) &
    done
    wait
    seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')
    [[ $mode == yield ]] && yielding=$seconds
    ratio=$([[ -n $yielding ]] && awk -v a="$seconds" -v b="$yielding" 'BEGIN {printf "%.2f", a / b}')
    echo "| $r | $mode | $seconds | $ratio |"
  done
done
echo "load after: $(uptime)"
