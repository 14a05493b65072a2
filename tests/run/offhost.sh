# Runs with a process off the main host (world rank 1 reports another processor name, through
# the test build plexa-offhost named by PLEXA_OFFHOST): the compute processes are then world ranks
# 0 and 2, whose compute indices 0 and 1 differ from their world ranks. The example slab, and the
# slab breaking down, must end normally and give what two processes on one host give.
source "$(dirname "$0")/lib.sh"
procs=$1
offhost=${PLEXA_OFFHOST:?the off-host build of plexa is not set}

# case_run DIR PROCESSES PROGRAM [OFF_HOST_RANKS]: the run in DIR, with a time limit so that a run
# that hangs fails the test instead of stalling it.
case_run() {
  (cd "$1" && PLEXA_OFF_HOST_RANKS=${4:-} timeout 120 "$mpiexec" -n "$2" "$3" \
    > stdout.txt 2> stderr.txt)
}

slab_case() {  # slab_case [discharge] -> a new case directory with the slab's decks
  local dir
  dir=$(new_case)
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} \
    "$dir/"
  sed -i 's/^Intervals = .*/Intervals = 2/' "$dir/charge.call"
  if [[ ${1:-} == discharge ]]; then
    # A breakdown field of 1 kV/m, far below the 10 kV/m between the electrodes: the slab breaks
    # down in the first step; ESD on from the start (line 8 of globalSim.dat).
    sed -i 's/^Material 1 = .*/Material 1 = 3.0 1e-12 1e3 0 1/' "$dir/charge.call"
    echo "Deterministic = True" >> "$dir/charge.call"
    printf 'Plume FALSE\nNN\nESD TRUE 0.1 1e-3 0 1e-9\n' >> "$dir/globalSim.dat"
  fi
  echo "$dir"
}

# same_potentials A B: the potential statistics of two runs agree to solver tolerance.
same_potentials() {
  [[ $(wc -l < "$1/simple_plot_fem.dat") == $(wc -l < "$2/simple_plot_fem.dat") ]] \
    || { fail "$1 and $2 report a different number of solves"; return; }
  paste -d ' ' "$1/simple_plot_fem.dat" "$2/simple_plot_fem.dat" | awk '
    function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-6 + 1e-5 * (a < 0 ? -a : a) }
    { for (k = 1; k <= 4; ++k) if (off($k, $(k + 4))) bad = 1 }
    END { exit bad }' || fail "the potentials of $1 and $2 differ"
}

for kind in plain discharge; do
  host=$(slab_case $kind)
  away=$(slab_case $kind)
  case_run "$host" 2 "$plexa" || fail "the $kind slab on 2 processes failed"
  case_run "$away" "$procs" "$offhost" 1
  status=$?
  ((status == 0)) || fail "the $kind slab with a process off the main host ended with status $status"
  expect_line "$away/charge.out" "FEM Solver Exiting Correctly"
  if [[ $kind == discharge ]]; then
    for dir in "$host" "$away"; do
      expect_line "$dir/charge.out" "Updating Conductivity..."
    done
  fi
  same_potentials "$host" "$away"
done
finish
