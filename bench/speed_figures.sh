#!/usr/bin/env bash
# Every speed figure of the particle and surface models in one run, each beside the memory
# bandwidth measured in the same run:
#   1. the first particle update of 100 steps between two absorbing spheres (bench/pic/spheres_update.sh;
#      needs Gmsh, skipped with a note without it);
#   2. the whole particle step per particle on 10^5 and 10^6 elements and particles, with the bytes a
#      particle-step moves, the one-core triad bandwidth and the share of the bound
#      (bench/pic/particle_step.sh);
#   3. the dense surface set-up at 4800 and 10092 panels and one surface step at 10^4 panels under
#      mpiexec -n 8, with the all-core triad bandwidth (bench/surface/dense_surface.sh).
#
#   bench/speed_figures.sh STREAM_DIR [build dir]
#
# STREAM_DIR holds stream.sh (the triad bandwidth); the build dir (default build/bench, configured
# with -DCMAKE_BUILD_TYPE=Release -DPLEXA_BENCH=ON) holds bin/plexa and the benchmarks. The
# variables of each script pass through (REPS, NP, EDGES, PLEXA_PIC_STEP_CELLS, ...). The load
# average is printed before and after each part: on a shared machine only figures taken at a low
# load compare.
set -uo pipefail
ref=$(cd "${1:?usage: $0 STREAM_DIR [build dir]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${2:-$here/../build/bench}" && pwd)
status=0

part() {
  echo
  echo "## $1"
  echo "load: $(uptime)"
}

part "first particle update between two absorbing spheres"
if command -v gmsh > /dev/null; then
  "$here/pic/spheres_update.sh" "$build" || status=1
else
  echo "skipped: gmsh is not installed"
fi

part "particle step per particle"
"$here/pic/particle_step.sh" "$ref" "$build" || status=1

part "dense surface set-up and step"
"$here/surface/dense_surface.sh" "$ref" "$build" || status=1

echo
echo "load at the end: $(uptime)"
exit "$status"
