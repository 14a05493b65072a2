#!/usr/bin/env bash
# The whole particle step per particle (pic_step_bench) and the memory bandwidth, measured in one
# run with the repetitions interleaved (the machine may be shared: only figures taken side by side
# compare).
#
#   bench/pic/particle_step.sh STREAM_DIR [build dir]
#
# STREAM_DIR holds stream.sh (the triad bandwidth, "gbs=" lines on stderr). The build dir (default
# build/bench, as the README builds it) holds bench/pic/pic_step_bench.
#
# env: REPS (3), PLEXA_PIC_STEP_CELLS and PLEXA_PIC_STEP_PARTICLES (the benchmark's defaults).
# Prints per mesh and particle count the median over the repetitions of the particle-steps per
# second and the traffic of the particle arrays, the one-thread triad bandwidth, and the bounds:
# the present layout's bytes per particle-step and the least a step must move (112 bytes), each
# over the bandwidth, with the measured rate's share of each; then, between cases with as many
# particles per element, how the cost per particle-step grew with the element count beside log N;
# then the time of each phase.
set -euo pipefail
ref=$(cd "${1:?usage: $0 STREAM_DIR [build dir]}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$top/build/bench}" && pwd)
bench=$build/bench/pic/pic_step_bench
REPS=${REPS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) {print "nan"; exit}
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load before: $(uptime)"
for r in $(seq 1 "$REPS"); do
  THREADS=1 REPS=1 "$ref/stream.sh" 2>>"$work/stream.log" >/dev/null ||
    echo "rep $r: bandwidth run failed" >&2
  "$bench" --benchmark_format=csv 2>>"$work/errors.log" | grep '^"ParticleStep/' \
    >> "$work/plexa.log" || echo "rep $r: benchmark run failed" | tee -a "$work/errors.log" >&2
done
echo "load after: $(uptime)"

gbs=$(sed -n 's/.* gbs=\([0-9.]*\).*/\1/p' "$work/stream.log" | median)
header=$(PLEXA_PIC_STEP_CELLS=2 PLEXA_PIC_STEP_PARTICLES=100 "$bench" --benchmark_format=csv \
  --benchmark_min_time=0.01 2>/dev/null | grep '^name')
col() { awk -F, -v want="$1" '{for (i = 1; i <= NF; ++i) if ($i == want) print i}' <<<"$header"; }
citems=$(col items_per_second)
cbytes=$(col '"bytes"')
celements=$(col '"elements"')
cexits=$(col '"exits"')
layout=$(head -n 1 "$work/plexa.log" | cut -d, -f"$cbytes")
echo
echo "triad bandwidth, 1 thread (median of $REPS): $gbs GB/s"
awk -v g="$gbs" -v b="$layout" 'BEGIN {
  printf "bound of the present layout: %s B per particle-step / bandwidth = %.1f M particle-steps/s\n", b, g * 1e3 / b
  printf "bound of the least a step must move: 112 B / bandwidth = %.1f M particle-steps/s\n", g * 1e3 / 112 }'
echo
echo "| elements | particles | particles per element | exits per step | M particle-steps/s | GB/s moved | share of the layout bound | share of the 112 B bound |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
: >"$work/rates"
for name in $(cut -d, -f1 "$work/plexa.log" | sort -u); do
  rows=$(grep "^$name," "$work/plexa.log")
  rate=$(cut -d, -f"$citems" <<<"$rows" | median)
  elements=$(cut -d, -f"$celements" <<<"$rows" | head -n 1)
  exits=$(cut -d, -f"$cexits" <<<"$rows" | median)
  particles=$(sed 's/.*\/\([0-9]*\)".*/\1/' <<<"$name")
  awk -v r="$rate" -v g="$gbs" -v b="$layout" -v e="$elements" -v p="$particles" -v x="$exits" 'BEGIN {
    printf "| %d | %d | %.2f | %.0f | %.2f | %.2f | %.2f | %.2f |\n", e, p, p / e, x, r / 1e6, r * b / 1e9,
      r * b / (g * 1e9), r * 112 / (g * 1e9) }'
  echo "$elements $particles $rate" >>"$work/rates"
done
echo
echo "growth of the cost per particle-step with the element count, between cases with the same"
echo "particles per element (within 25 %), beside the growth of log N:"
echo
echo "| particles per element | elements | to elements | cost per particle-step grew | log N grew |"
echo "|---:|---:|---:|---:|---:|"
sort -n -k1,1 -k2,2 "$work/rates" | awk '{e[NR] = $1; p[NR] = $2; r[NR] = $3}
  END {
    for (i = 1; i <= NR; ++i) for (j = 1; j <= NR; ++j) {
      if (e[j] <= e[i]) continue
      d = (p[j] / e[j]) / (p[i] / e[i])
      if (d < 0.8 || d > 1.25) continue
      printf "| %.2f | %d | %d | %.2f | %.2f |\n", p[i] / e[i], e[i], e[j], r[i] / r[j],
        log(e[j]) / log(e[i])
    }
  }'
echo
echo "time per particle-step by phase (ns, median; the node-sized work of a step, which does not"
echo "shrink with the particle count, is spread over the particles):"
echo
echo "| elements | particles | push and locate | boundaries | migration | deposit | kick |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for name in $(cut -d, -f1 "$work/plexa.log" | sort -u); do
  rows=$(grep "^$name," "$work/plexa.log")
  elements=$(cut -d, -f"$celements" <<<"$rows" | head -n 1)
  particles=$(sed 's/.*\/\([0-9]*\)".*/\1/' <<<"$name")
  line="| $elements | $particles |"
  for phase in push boundaries migration deposit kick; do
    c=$(col "\"$phase ns\"")
    line="$line $(cut -d, -f"$c" <<<"$rows" | median | awk '{printf "%.1f", $1}') |"
  done
  echo "$line"
done
echo
echo "raw lines:"
cat "$work/plexa.log" "$work/stream.log"
grep -i 'fail\|error' "$work/errors.log" || true
