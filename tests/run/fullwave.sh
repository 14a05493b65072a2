# The example slab in full-wave mode, end to end, with steps of 1 ps (about the time light takes
# to cross a mesh cell): every step solves the three vector-potential components after the
# potential and the solves converge; the potential is that of the quasi-static run (the vector
# potential does not feed back into it), while the field of the suddenly applied bias is mostly
# cancelled by induction in the first step.
source "$(dirname "$0")/lib.sh"
procs=$1

run_slab() {  # run_slab FULLWAVE(0|1) -> the case directory
  local dir
  dir=$(new_case)
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} "$dir/"
  sed -i -e 's/^Intervals = .*/Intervals = 3/' -e 's/^Sizes = .*/Sizes = 1e-12/' "$dir/charge.call"
  if [[ $1 == 1 ]]; then echo "FullWave = True" >> "$dir/charge.call"; fi
  (cd "$dir" && "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt) \
    || fail "the slab run (full wave $1) on $procs process(es) failed"
  echo "$dir"
}

quasi=$(run_slab 0)
wave=$(run_slab 1)
expect_line "$wave/charge.out" "Using FullWave Solver"
expect_line "$wave/charge.out" "FEM Solver Exiting Correctly"
for c in 1 2 3; do
  count=$(grep -cxF "Starting ASolver: $c" "$wave/charge.out")
  [[ $count == 3 ]] || fail "$count solves of component $c instead of 3"
done
grep -qF "Starting ASolver" "$quasi/charge.out" && fail "the quasi-static run solved for A"
grep -qF "Warning: BiCGstab" "$wave/charge.out" && fail "a solve of the full-wave run stopped short"
# Time, minimum, maximum and average of the potential, step by step.
[[ $(wc -l < "$wave/simple_plot_fem.dat") == 3 ]] || fail "one potential line per step expected"
paste -d ' ' "$quasi/simple_plot_fem.dat" "$wave/simple_plot_fem.dat" | awk '
  function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-6 + 1e-6 * (a < 0 ? -a : a) }
  { for (k = 1; k <= 4; ++k) if (off($k, $(k + 4))) bad = 1 }
  END { exit bad }' || fail "the potentials differ between the quasi-static and the full-wave run"
# The first step's Ez: at most a tenth of the quasi-static field anywhere.
paste -d ' ' <(head -n 1 "$quasi/simple_plot_ez.dat") <(head -n 1 "$wave/simple_plot_ez.dat") | awk '
  function abs(a) { return a < 0 ? -a : a }
  { q = abs($2) > abs($3) ? abs($2) : abs($3); w = abs($6) > abs($7) ? abs($6) : abs($7);
    exit !(q > 1e3 && w < 0.1 * q) }' || fail "the first step's field was not cancelled by induction"
finish
