# A dielectric cube breaking down, end to end: the discharge check on the root with its
# broadcasts, the roughness of the grounded electrode, the conductivity updates and re-solves of
# the discharge iterations. One process and several must give the same broken-down nodes (the
# ArcNode column of every record) and the same potentials; with three processes world rank 1 runs
# off the main host (the test build plexa-offhost named by PLEXA_OFFHOST), so the compute
# processes are world ranks 0 and 2.
# Called as esd.sh <plexa> <mpiexec> <source> <procs> <boxmesh>.
source "$(dirname "$0")/lib.sh"
procs=$1
boxmesh=$2

# A 1 cm cube of tetrahedra (125 nodes) on a grounded electrode (boundary 5, z = 0), 100 V on top
# (boundary 6), no current through the sides; a charging volume source and a breakdown field of
# 50 kV/m, which the field reaches first near the grounded electrode. Its faces are rough: the
# interior nodes of their elements see three times the field, and the electrode's own nodes,
# which could not break down otherwise, twice. ESD from the start, channel conductivity 1e-3 S/m,
# post-arc 1e-9 S/m.
esd_case() {
  local dir
  dir=$(new_case)
  (
    cd "$dir" || exit 1
    "$boxmesh" --kind tet --cells 4 4 4 --size 0.01 0.01 0.01 --out . > /dev/null || exit 1
    # The electrodes' faces last, so every electrode rim is held at its electrode's potential.
    sort -s -n -k2,2 charge.bnd | awk '{ $1 = NR; print }' > bnd && mv bnd charge.bnd
    cat > charge.call << 'EOF'
Intervals = 3
Sizes = 1.0
Output = 1
Tolerance = 1e-14
MaxIter = 1000
Source 1 = Analytic 1e-4
Body 1 = 1 1
Material 1 = 3.0 1e-12 5e4 0 1
Boundary 1 = Null
Boundary 2 = Null
Boundary 3 = Null
Boundary 4 = Null
Boundary 5 = 0
Boundary 6 = 100
RoughSurface 5 = 3.0 2.0
Deterministic = True
EOF
    printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
    printf 'Plume FALSE\nNN\nESD TRUE 0.1 1e-3 0 1e-9\n' >> globalSim.dat
  ) || fail "the case in $dir could not be written"
  echo "$dir"
}

# case_run DIR PROCESSES PROGRAM [OFF_HOST_RANKS], with a time limit so that a run that hangs fails
# the test instead of stalling it.
case_run() {
  (cd "$1" && PLEXA_OFF_HOST_RANKS=${4:-} timeout 120 "$mpiexec" -n "$2" "$3" \
    > stdout.txt 2> stderr.txt)
}

# arc_nodes DIR: node number, z and ArcNode of every node line of every record.
arc_nodes() { awk '/^[0-9]/ && NF >= 16 { print $1, $4, $16 }' "$1/femCHARGE_results.dat"; }

one=$(esd_case)
many=$(esd_case)
case_run "$one" 1 "$plexa" || fail "the run on one process failed"
if ((procs >= 3)); then
  offhost=${PLEXA_OFFHOST:?the off-host build of plexa is not set}
  case_run "$many" "$procs" "$offhost" 1 || fail "the run on $procs processes (one off host) failed"
else
  case_run "$many" "$procs" "$plexa" || fail "the run on $procs processes failed"
fi

for dir in "$one" "$many"; do
  expect_line "$dir/charge.out" "FEM Solver Exiting Correctly"
  expect_line "$dir/charge.out" "Beginning Discharge Path Check"
  expect_line "$dir/charge.out" "Updating Conductivity..."
  # Broken-down nodes per record: none before the first check, then a path that grows from a few
  # nodes over the iterations of the first event.
  arc_nodes "$dir" > arcs.txt
  read -r -a counts < <(awk -v n=125 '{ c[int((NR - 1) / n)] += $3 }
    END { for (r = 0; r in c; ++r) printf "%d ", c[r]; print "" }' arcs.txt)
  ((${#counts[@]} > 5)) || fail "$dir: only ${#counts[@]} records"
  ((counts[0] == 0)) || fail "$dir: ${counts[0]} nodes broken down before the first check"
  ((counts[1] > 0 && counts[1] < counts[${#counts[@]} - 1] && counts[${#counts[@]} - 1] < 125)) \
    || fail "$dir: no growing discharge path: ${counts[*]}"
  # The electrode's nodes break down through their second roughness factor; the top electrode's,
  # which have none, never do.
  awk '$2 == 0 && $3 == 1 { ok = 1 } END { exit !ok }' arcs.txt \
    || fail "$dir: no node of the rough electrode broke down"
  awk '$2 > 0.0099 && $3 == 1 { bad = 1 } END { exit bad }' arcs.txt \
    || fail "$dir: a node of the top electrode broke down"
done
arc_nodes "$one" > one.txt
arc_nodes "$many" > many.txt
cmp -s one.txt many.txt || fail "the ArcNode columns differ between 1 and $procs processes"
paste -d ' ' "$one/simple_plot_fem.dat" "$many/simple_plot_fem.dat" | awk '
  function off(a, b) { d = a - b; if (d < 0) d = -d; return d > 1e-6 + 1e-5 * (a < 0 ? -a : a) }
  { for (k = 1; k <= 4; ++k) if (off($k, $(k + 4))) bad = 1 }
  END { exit bad }' || fail "the potentials differ between 1 and $procs processes"
finish
