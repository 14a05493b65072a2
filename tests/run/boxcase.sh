# The small sound case of the bad-input tests and its checks, sourced after lib.sh: a box of
# 2 x 2 x 2 hexahedra, three steps with a record each, one source, one material, one body.

global_sim() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
}

# The sound case: three steps with a record each, one source, one material, one body.
sound_case() {
  enter_new_case
  global_sim
  box_mesh
  {
    printf 'Intervals = 3\nSizes = 1e-9\nOutput = 1\n'
    for b in 1 2 3 4 5 6; do echo "Boundary $b = $((b == 2 ? 10 : 0))"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 4 1e-12 1e7 0 1\nBody 1 = 1 1\n'
  } > charge.call
}

# set_line FILE KEY TEXT: the line of FILE that starts with KEY becomes TEXT.
set_line() {
  local file=$1 key=$2 text=$3
  awk -v key="$key" -v text="$text" 'index($0, key) == 1 { print text; next } { print }' \
    "$file" > "$file.new" && mv "$file.new" "$file"
}

# records FILE: the number of records in a node-table result file.
records() {
  local n
  n=$(grep -c "Simulation Update" "$1" 2> /dev/null)
  echo "${n:-0}"
}

# expect_status NAME WANT: the last run ended with status 0 (WANT 0) or with another (WANT fail).
expect_status() {
  local name=$1 want=$2
  if [[ $want == 0 ]]; then
    ((status == 0)) || fail "$name: exited with status $status"
  else
    ((status != 0)) || fail "$name: exited with status 0"
  fi
}

# refused NAME TEXT...: the run stopped with a non-zero status, named its cause in charge.out (each
# TEXT a part of one line) and wrote no result record.
refused() {
  local name=$1
  shift
  expect_status "$name" fail
  for text in "$@"; do
    grep -qF -- "$text" charge.out || fail "$name: charge.out lacks '$text'"
  done
  (($(records femCHARGE_results.dat) == 0)) || fail "$name: a result record was written"
  grep -qxF "FEM Solver Exiting Correctly" charge.out && fail "$name: reported success"
}

run() {
  run_plexa
  status=$?
}
