# "PIC_Plasma Model = ECSim" in a run without the particle model: the field solver still steps the
# example slab every step, and to the same potentials as the slab without the line.
source "$(dirname "$0")/lib.sh"
procs=$1

run_slab() {  # run_slab EXTRA-LINE -> the case directory
  local dir
  dir=$(new_case)
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} "$dir/"
  sed -i 's/^Intervals = .*/Intervals = 3/' "$dir/charge.call"
  [[ -n $1 ]] && echo "$1" >> "$dir/charge.call"
  (cd "$dir" && "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt) \
    || fail "the slab run with '$1' failed"
  echo "$dir"
}

plain=$(run_slab "")
ecsim=$(run_slab "PIC_Plasma Model = ECSim")
expect_line "$ecsim/charge.out" "FEM Solver Exiting Correctly"
count=$(grep -cxF "***** Simulation Update ******" "$ecsim/charge.out")
[[ $count == 3 ]] || fail "$count step reports instead of 3"
[[ $(wc -l < "$ecsim/simple_plot_fem.dat") == 3 ]] || fail "simple_plot_fem.dat does not hold a line per step"
read -r t _ < <(tail -n 1 "$ecsim/charge_tracking.dat")
[[ $t == 3 ]] || fail "the clock stands at '$t' after three steps of 1 s"
cmp -s "$plain/simple_plot_fem.dat" "$ecsim/simple_plot_fem.dat" \
  || fail "the potentials differ from the run without the ECSim line"
finish
