#!/usr/bin/env bash
# The dense surface matrices at scale, beside the memory bandwidth, in one run: the full-storage
# set-up (panel matrices, factorisation and product with the field matrix, reduced capacitances)
# and one surface step with full matrices, under mpiexec, with the triad bandwidth measured
# between them (the machine may be shared: only figures taken side by side compare).
#
#   bench/surface/dense_surface.sh STREAM_DIR [build dir]
#
# STREAM_DIR holds stream.sh (the triad bandwidth; prints a markdown table, raw "gbs=" lines on
# stderr). The build dir (default build/bench) holds the benchmarks, built with -DPLEXA_BENCH=ON.
#
# env: NP (8, capped at the core count), EDGES ("20,29": cube edges k, 12 k^2 panels; 29 gives
# 10092), STEP_DIELECTRICS ("9091": 10^4 panels with the step's tenth of conductors).
# Prints the set-up's seconds (total, panel matrices, inversion), the inversion's GFLOP/s, the
# root's and the job's peak memory, the step's seconds in both full-matrix modes with the root's
# and the job's peak memory over the steps, and the step's time in passes over one (n+1)^2 matrix
# at the measured all-core bandwidth.
set -euo pipefail
ref=$(cd "${1:?usage: $0 STREAM_DIR [build dir]}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$top/build/bench}" && pwd)
setup=$build/bench/surface/surface_setup_bench
step=$build/bench/surface/surface_step_bench
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
cores=$(env -u OMP_NUM_THREADS nproc)
NP=${NP:-8}
((NP > cores)) && NP=$cores
EDGES=${EDGES:-20,29}
STEP_DIELECTRICS=${STEP_DIELECTRICS:-9091}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load before: $(uptime)"
PLEXA_SURFACE_SETUP_FULL_EDGES=$EDGES PLEXA_SURFACE_SETUP_NEAR_EDGES= \
  PLEXA_SURFACE_SHADING_EDGES= "$mpiexec" -bind-to core -n "$NP" "$setup" \
  --benchmark_filter='^SetupFullStorage' --benchmark_format=csv 2>"$work/setup.err" \
  >"$work/setup.csv" || { cat "$work/setup.err" >&2; echo "set-up run failed" >&2; }
THREADS="1 $cores" REPS=1 "$ref/stream.sh" >"$work/stream.md" 2>"$work/stream.log" ||
  echo "bandwidth run failed" >&2
PLEXA_SURFACE_STEP_FULL=$STEP_DIELECTRICS PLEXA_SURFACE_STEP_NEAR= "$mpiexec" -bind-to core \
  -n "$NP" "$step" --benchmark_filter='FullMatrices' --benchmark_format=csv \
  2>"$work/step.err" >"$work/step.csv" || { cat "$work/step.err" >&2; echo "step run failed" >&2; }
echo "load after: $(uptime)"

# Google Benchmark's csv: the counters come last, their names quoted in the header.
field() {  # file column-name -> the column of every data line
  awk -F, -v want="$2" 'NR == 1 {for (i = 1; i <= NF; ++i) {h = $i; gsub(/"/, "", h); if (h == want) c = i}; next}
    /^"/ {print (c ? $c : "")}' <(grep '^name\|^"' "$1")
}
gbs=$(sed -n 's/.* gbs=\([0-9.]*\).*/\1/p' "$work/stream.log" | tail -1)
echo
echo "triad bandwidth:"
cat "$work/stream.md"
echo
echo "set-up with full matrices on $NP processes:"
echo "| panels | set-up s | panel matrices s | inversion s | inversion GFLOP/s | root peak MB | job peak MB |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
paste -d' ' <(field "$work/setup.csv" panels) <(field "$work/setup.csv" real_time) \
  <(field "$work/setup.csv" build_s) <(field "$work/setup.csv" invert_s) \
  <(field "$work/setup.csv" invert_GFLOPs) <(field "$work/setup.csv" peakRSS_MB) \
  <(field "$work/setup.csv" jobPeakRSS_MB) |
  awk '{printf "| %d | %.2f | %.2f | %.2f | %.1f | %.0f | %.0f |\n", $1, $2 / 1000, $3, $4, $5, $6, $7}'
echo
echo "one step with full matrices on $NP processes (bound: one pass over an (n+1)^2 matrix of"
echo "doubles at the all-core triad bandwidth, $gbs GB/s):"
echo "| mode | panels | dielectrics | step s | passes at the bound | root step peak MB | job step peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
paste -d' ' <(field "$work/step.csv" name) <(field "$work/step.csv" panels) \
  <(field "$work/step.csv" dielectrics) <(field "$work/step.csv" real_time) \
  <(field "$work/step.csv" stepPeakRSS_MB) <(field "$work/step.csv" stepJobPeakRSS_MB) |
  awk -v g="$gbs" '{gsub(/"/, "", $1); n = $3 + 1; pass = 8 * n * n / (g * 1e9);
    printf "| %s | %d | %d | %.3f | %.1f | %.0f | %.0f |\n", $1, $2, $3, $4 / 1000,
      (pass > 0 ? $4 / 1000 / pass : 0), $5, $6}'
echo
echo "raw lines:"
cat "$work/setup.csv" "$work/step.csv" "$work/stream.log"
