#!/usr/bin/env bash
# One surface step in a worst-case geostationary plasma with every environment current, at about
# 10^3 panels (full matrices, full solve and analytic update) and 10^4 panels (nearest-neighbour storage, analytic
# update), on 1, 2, 4 and 8 processes: the step's milliseconds, its speed-up over one process, and
# the element currents (the yield integrals and the collected currents of the process's elements)
# as milliseconds and as a share of the step.
#
#   bench/surface/geostationary_step.sh [build dir]
#
# The build dir (default build/bench) holds the benchmarks, built with -DPLEXA_BENCH=ON.
# env: PROCS ("1 2 4 8", each capped at the core count), CPUS (a taskset list such as 2-7 to
# keep the runs on those cores; empty: any), FULL ("909": dielectrics of the full-matrix case,
# with a tenth as many conductors), NEAR ("9091": of the nearest-neighbour case).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build/bench}" && pwd)
bench=$build/bench/surface/geostationary_step_bench
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
cores=$(env -u OMP_NUM_THREADS nproc)
PROCS=${PROCS:-1 2 4 8}
CPUS=${CPUS:-}
FULL=${FULL:-909}
NEAR=${NEAR:-9091}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[[ -n $CPUS ]] && pin=(taskset -c "$CPUS")

echo "load before: $(uptime)"
for np in $PROCS; do
  ((np > cores)) && continue
  PLEXA_GEO_STEP_FULL=$FULL PLEXA_GEO_STEP_NEAR=$NEAR "${pin[@]}" "$mpiexec" -n "$np" "$bench" \
    --benchmark_format=csv 2>"$work/$np.err" >"$work/$np.csv" ||
    { cat "$work/$np.err" >&2; echo "run on $np processes failed" >&2; }
done
echo "load after: $(uptime)"
echo
echo "| case | panels | processes | step ms | speed-up | currents ms | currents share |"
echo "|---|---:|---:|---:|---:|---:|---:|"
# Google Benchmark's csv: the counters come last, their names quoted in the header.
for np in $PROCS; do
  [[ -s $work/$np.csv ]] || continue
  grep '^name\|^"' "$work/$np.csv" | awk -F, -v np="$np" '
    NR == 1 {for (i = 1; i <= NF; ++i) {h = $i; gsub(/"/, "", h); c[h] = i}; next}
    {n = $1; gsub(/"/, "", n); sub(/\/[0-9]+.*/, "", n); sub(/^GeoStep\//, "", n)
     print n, $c["panels"], np, $c["real_time"], $c["currents_ms"], $c["currents_share"]}'
done | sort -k1,1 -k2,2n -k3,3n | awk '
  {key = $1 " " $2; if ($3 == 1) one[key] = $4
   s = (key in one) ? sprintf("%.2f", one[key] / $4) : "-"
   printf "| %s | %d | %d | %.1f | %s | %.1f | %.0f %% |\n", $1, $2, $3, $4, s, $5, 100 * $6}'
