# The example slab charging under a volume source and a bias, end to end: every step reports, the
# tracking files grow by one line a step, the injected charge is the source times volume and time,
# and one process and several give the same potentials.
source "$(dirname "$0")/lib.sh"
procs=$1

run_slab() {  # run_slab PROCESSES -> the case directory
  local dir
  dir=$(new_case)
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} "$dir/"
  sed -i 's/^Intervals = .*/Intervals = 3/' "$dir/charge.call"
  (cd "$dir" && "$mpiexec" -n "$1" "$plexa" > stdout.txt 2> stderr.txt) \
    || fail "the slab run on $1 process(es) failed"
  echo "$dir"
}

one=$(run_slab 1)
many=$(run_slab "$procs")
for dir in "$one" "$many"; do
  expect_line "$dir/charge.out" "FEM Solver Exiting Correctly"
  count=$(grep -cxF "***** Simulation Update ******" "$dir/charge.out")
  [[ $count == 3 ]] || fail "$dir: $count step reports instead of 3"
  for f in simple_plot_fem.dat simple_plot_ex.dat simple_plot_ey.dat simple_plot_ez.dat \
    charge_tracking.dat; do
    [[ $(wc -l < "$dir/$f") == 3 ]] || fail "$dir/$f does not hold one line per step"
  done
  # time, injected, Gauss, Poisson total, volume 0
  read -r t injected _ _ _ extra < <(tail -n 1 "$dir/charge_tracking.dat")
  [[ $t == 3 && -z ${extra:-} ]] || fail "$dir: last tracking line is not at t = 3 with 5 columns"
  awk -v q="$injected" 'BEGIN{exit !(q > 1.1999e-8 && q < 1.2001e-8)}' \
    || fail "$dir: injected charge $injected, expected 1.2e-08"
  # The grounded electrode holds 0 V; the charge lifts the slab above the 100 V electrode.
  read -r _ lo hi _ < <(tail -n 1 "$dir/simple_plot_fem.dat")
  awk -v lo="$lo" -v hi="$hi" 'BEGIN{exit !(lo > -1e-6 && lo < 1e-6 && hi > 100)}' \
    || fail "$dir: potential range $lo .. $hi"
  # The peak against the one-dimensional slab: charge density rho = S tau (1 - exp(-t/tau)) with
  # tau = eps/sigma, peak rho d^2 / (8 eps) plus half the bias, within 5 % (mesh and time step).
  awk -v hi="$hi" 'BEGIN{ eps = 3 * 8.8541878128e-12; tau = eps / 1e-12;
      rho = 1e-3 * tau * (1 - exp(-3 / tau)); peak = rho * 0.01 * 0.01 / (8 * eps) + 50;
      d = (hi - peak) / peak; if (d < 0) d = -d; exit !(d < 0.05) }' \
    || fail "$dir: peak potential $hi is not the slab's"
done
# The same numbers to solver tolerance (the grounded minimum is rounding noise around 0 V).
paste -d ' ' "$one/simple_plot_fem.dat" "$many/simple_plot_fem.dat" | awk '
  function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-6 + 1e-5 * (a < 0 ? -a : a) }
  { for (k = 1; k <= 4; ++k) if (off($k, $(k + 4))) bad = 1 }
  END { exit bad }' || fail "the potentials differ between 1 and $procs processes"

# The example as it stands, 20 steps of 1 s recording every 5: the periodic records at 1, 6, 11
# and 16 s, which the last step's adds to, the final state at 20 s.
enter_new_case
cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} .
run_plexa || fail "the 20-step slab: status $?"
times=$(awk '/^Current time: / { printf "%g ", $3 }' femCHARGE_results.dat)
[[ $times == "1 6 11 16 20 " ]] || fail "the 20-step slab records at $times, not 1 6 11 16 20"
finish
