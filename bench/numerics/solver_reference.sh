#!/usr/bin/env bash
# Plexa's distributed BiCGstab against a reference solver and the memory bandwidth, measured in one
# run with the repetitions interleaved (the machine may be shared: only figures taken side by side
# compare).
#
#   bench/numerics/solver_reference.sh REFERENCE_DIR [build dir]
#
# REFERENCE_DIR holds the reference tools: petsc.sh (PETSc's BiCGstab with Jacobi on the same
# 7-point Poisson matrix, right-hand side 1, zero start, relative tolerance 1e-10; prints a
# "POISSON ... ns_per_nnz_it=" line per run on stderr) and stream.sh (the triad bandwidth). The build
# dir (default build/bench) holds numerics_solver_bench.
#
# env: REPS (3), NS ("100"), NPS ("1 2 4 8", capped at the core count).
# Prints, per n and process count, the median over the repetitions of Plexa's and the reference's
# ns per nonzero and iteration, their ratio, and, on one process, the bandwidth bound
# 48 bytes per nonzero and iteration / the one-thread triad bandwidth and Plexa's ratio to it. The
# machine's load (uptime) is printed before and after.
set -euo pipefail
ref=$(cd "${1:?usage: $0 REFERENCE_DIR [build dir]}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$top/build/bench}" && pwd)
bench=$build/bench/numerics/numerics_solver_bench
mpiexec=$(command -v mpiexec.mpich || command -v mpiexec)
REPS=${REPS:-3}
NS=${NS:-100}
cores=$(env -u OMP_NUM_THREADS nproc)
if [ -z "${NPS:-}" ]; then
  NPS=""
  for p in 1 2 4 8; do [ "$p" -le "$cores" ] && NPS="$NPS $p"; done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) {print "nan"; exit}
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load before: $(uptime)"
for r in $(seq 1 "$REPS"); do
  THREADS=1 REPS=1 "$ref/stream.sh" 2>>"$work/stream.log" >/dev/null ||
    echo "rep $r: bandwidth run failed" >&2
  for n in $NS; do
    for p in $NPS; do
      # A failed run is reported and left out of the medians; the others go on. Each process is
      # bound to a core, as the reference's launcher binds its own: an unbound process that the
      # scheduler moves, or starts on a busier core, times the machine rather than the solver.
      PLEXA_POISSON_SIZES=$n "$mpiexec" -bind-to core -n "$p" "$bench" --benchmark_filter='^BiCGstab/' \
        --benchmark_format=csv 2>>"$work/errors.log" | grep '^"BiCGstab/' |
        sed "s/^/n=$n p=$p /" >> "$work/plexa.log" ||
        echo "rep $r n=$n p=$p: plexa run failed" | tee -a "$work/errors.log" >&2
      REPS=1 NS=$n METHODS=bcgs NPS=$p "$ref/petsc.sh" 2>&1 >/dev/null | tee -a "$work/errors.log" |
        grep 'POISSON' | sed "s/^/n=$n p=$p /" >> "$work/reference.log" ||
        echo "rep $r n=$n p=$p: reference run failed" | tee -a "$work/errors.log" >&2
    done
  done
done
echo "load after: $(uptime)"

gbs=$(sed -n 's/.* gbs=\([0-9.]*\).*/\1/p' "$work/stream.log" | median)
bound=$(awk -v g="$gbs" 'BEGIN {printf "%.3f", 48 / g}')
echo
echo "triad bandwidth, 1 thread (median of $REPS): $gbs GB/s; bound 48 B / bandwidth = $bound ns per nonzero and iteration"
echo
echo "| n | processes | Plexa its | Plexa ns/(nnz.it) | reference its | reference ns/(nnz.it) | Plexa / reference | Plexa / bound |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
# Google Benchmark's csv: the counters come last, their names quoted in the header.
header=$(PLEXA_POISSON_SIZES=4 "$bench" --benchmark_filter='^BiCGstab/' --benchmark_format=csv \
  2>/dev/null | grep '^name')
col() { awk -F, -v want="\"$1\"" '{for (i = 1; i <= NF; ++i) if ($i == want) print i}' <<<"$header"; }
cns=$(col ns_per_nnz_it)
cits=$(col iterations)
for n in $NS; do
  for p in $NPS; do
    mine=$(grep "^n=$n p=$p " "$work/plexa.log" | sed 's/^[^ ]* [^ ]* //' | cut -d, -f"$cns" | median)
    its=$(grep "^n=$n p=$p " "$work/plexa.log" | sed 's/^[^ ]* [^ ]* //' | cut -d, -f"$cits" | median)
    theirs=$(grep "^n=$n p=$p " "$work/reference.log" | sed -n 's/.* ns_per_nnz_it=\([0-9.e+-]*\).*/\1/p' | median)
    rits=$(grep "^n=$n p=$p " "$work/reference.log" | sed -n 's/.* its=\([0-9]*\).*/\1/p' | median)
    ratio=$(awk -v a="$mine" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}')
    toBound=""
    [ "$p" = 1 ] && toBound=$(awk -v a="$mine" -v b="$bound" 'BEGIN {printf "%.2f", a / b}')
    printf '| %s | %s | %s | %.3f | %s | %.3f | %s | %s |\n' "$n" "$p" "$its" "$mine" "$rits" \
      "$theirs" "$ratio" "$toBound"
  done
done
echo
echo "raw lines:"
cat "$work/plexa.log" "$work/reference.log" "$work/stream.log"
grep -i 'fail\|error' "$work/errors.log" || true
