# Radiation transport end to end on the Geant4 stand-in: the example slab with its volume source
# coupled to the transport, two run blocks of replayed events. On three processes with rank 1 off
# the main host, rank 0 replays event A, rank 1 event B and rank 2 nothing; each fires a third of
# the particles at three times the weight, so the averaged tallies must be the mean of the three
# one-process runs of A, of B and of no event: the doses and fluence of radCHARGE_results.dat,
# chargeSum.dat and, the field solve being affine in the charge, the potentials. A scale list
# shorter than the run list is refused, and so is a malformed event file on one and on two
# processes. The Transport column shows the coupled source.
source "$(dirname "$0")/lib.sh"
procs=$1
offhost=${PLEXA_OFFHOST:?the off-host build of plexa is not set}

# The two events, in mm, off the mesh planes (nodes every 2.5 mm in x and y, every 1 mm in z): a
# dose step inside the slab and an electron carried across it.
event_a='step 1 e- -1     6.1 5.3 5.45   6.1 5.3 5.95   0.9 0.1 0.02 RunSilicon
step 2 e- -1     6.1 5.3 5.45   14.2 15.7 4.55   0 0 0 RunSilicon'
event_b='step 1 proton 1  15.6 4.4 3.3   15.6 4.4 3.8   5 0.3 0.01 RunSilicon
step 2 e- -1     15.6 4.4 3.3   4.3 14.1 7.7   0 0 0 RunSilicon'

# transport_case EVENTS... -> a new case directory; each argument is "<rank> <steps>".
transport_case() {
  local dir
  dir=$(new_case)
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,globalSim.dat} "$dir/"
  sed -e 's/^Intervals = .*/Intervals = 2/' -e 's/^Output = .*/Output = 1/' \
    -e 's/^Source 1 = .*/Source 1 = Coupled/' "$source_dir/examples/slab/charge.call" \
    > "$dir/charge.call"
  printf 'Evaluate Flux = True\nFlux Energy Bins = 1 4\n' >> "$dir/charge.call"
  printf '/gps/particle e-\n/gps/energy 1 MeV\n' > "$dir/geo_plexa_int.in"
  {
    printf '#sources\n1\n#\n#particles per step\n30\n#\n#steps\n2 2\n#\n#energies\n1\n'
    printf '#block 0\n#Electrons\n1e-12 0\n#\n#energy weight\n1 1\n'
    printf '#block 1\n#Electrons\n3e-12 0\n#\n#energy weight\n1 1\n'
  } > "$dir/spectrum.dat"
  echo '<gdml/>' > "$dir/G4_model.gdml"
  {
    echo 'material RunSilicon 2.33'
    local spec
    for spec in "$@"; do
      echo "event 0 ${spec%% *}"
      echo "${spec#* }"
    done
  } > "$dir/g4replay_events.dat"
  echo "$dir"
}

case_run() {  # case_run DIR PROCESSES PROGRAM [OFF_HOST_RANKS]
  (cd "$1" && PLEXA_OFF_HOST_RANKS=${4:-} timeout 300 "$mpiexec" -n "$2" "$3" \
    > stdout.txt 2> stderr.txt)
}

# The numbers of a result table from its first "Simulation Update" on, without the words.
numbers() {
  awk '/Simulation Update/ { on = 1 } on { for (k = 1; k <= NF; ++k)
         if ($k ~ /^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$/) print $k }' "$1"
}

# same_mean A B Z C [TOLERANCE]: each line of numbers of C is the mean of A's, B's and Z's, to
# TOLERANCE (default 1e-9) of the largest value: sums of a different number of equal weights round
# differently, and a field solve on several processes agrees with one to its solver tolerance.
same_mean() {
  paste "$1" "$2" "$3" "$4" | awk -v tol="${5:-1e-9}" '
    { n++; m[n] = ($1 + $2 + $3) / 3; c[n] = $4
      for (k = 1; k <= 4; ++k) { v = $k < 0 ? -$k : $k; if (v > big) big = v } }
    END { if (n == 0) exit 1
      for (i = 1; i <= n; ++i) { d = c[i] - m[i]; if (d < 0) d = -d
        if (d > tol * big) { bad++; if (bad < 4) print "mean", m[i], "->", c[i] } }
      exit bad > 0 }'
}

# mean_of FILE [TOLERANCE]: the numbers of the three-process run's result table FILE are the mean
# of the one-process runs'.
mean_of() {
  same_mean <(numbers "$alone_a/$1") <(numbers "$alone_b/$1") <(numbers "$empty/$1") \
    <(numbers "$all/$1") "${2:-}" || fail "$1 of the $procs-process run is not the mean of the one-process runs"
}

alone_a=$(transport_case "0 $event_a")
alone_b=$(transport_case "0 $event_b")
empty=$(transport_case)
all=$(transport_case "0 $event_a" "1 $event_b")
for dir in "$alone_a" "$alone_b" "$empty"; do
  case_run "$dir" 1 "$plexa" || fail "the one-process run in $dir failed"
done
case_run "$all" "$procs" "$offhost" 1 || fail "the run on $procs processes, rank 1 off host, failed"
for dir in "$alone_a" "$alone_b" "$empty" "$all"; do
  expect_line "$dir/charge.out" "FEM Solver Exiting Correctly"
  [[ $(grep -c '^Run Number: ' "$dir/charge.out") == 2 ]] || fail "$dir: not two run blocks"
  [[ $(wc -l < "$dir/chargeSum.dat") == $(wc -l < "$dir/charge.elmt") ]] \
    || fail "$dir/chargeSum.dat does not hold one value per element"
  [[ $(cat "$dir/geo_plexa_int.in") == $'/gps/particle e-\n/gps/energy 1 MeV' ]] \
    || fail "$dir: the user's source deck was changed"
done
awk '$1 != 0 { found = 1 } END { exit !found }' "$all/chargeSum.dat" \
  || fail "the carried electrons left no charge"
same_mean "$alone_a/chargeSum.dat" "$alone_b/chargeSum.dat" "$empty/chargeSum.dat" \
  "$all/chargeSum.dat" \
  || fail "chargeSum.dat of the $procs-process run is not the mean of the one-process runs"
mean_of radCHARGE_results.dat 1e-6  # the tables print seven digits
mean_of femCHARGE_results.dat 1e-6
# The charge moves the potentials well beyond that tolerance.
same_mean <(numbers "$empty/femCHARGE_results.dat") <(numbers "$empty/femCHARGE_results.dat") \
  <(numbers "$empty/femCHARGE_results.dat") <(numbers "$alone_a/femCHARGE_results.dat") 1e-4 \
  > /dev/null && fail "the transported charge left the potentials as they were"

# One scale too few for the run list: refused at set-up, naming the key, with a failure status.
refused=$(transport_case "0 $event_a")
printf 'Timestep Controls A = 2 5 10\nTimestep Controls B = 1 2\n' >> "$refused/charge.call"
case_run "$refused" "$procs" "$plexa"
status=$?
((status != 0)) || fail "a short Timestep Controls B list ran"
expect_text "$refused/charge.out" "Timestep Controls B"
[[ -e "$refused/chargeSum.dat" ]] && fail "the refused run wrote chargeSum.dat"

# The log says where the tallies come from: the event file, its events and the events the first
# block replayed, 30 particles per step (10 on each of three processes, 0 for the one without
# events), the file's events repeating or not all used.
expect_line "$alone_a/charge.out" \
  "Transport tallies come from the replayed events of g4replay_events.dat: 1 in the file, 30 replayed by the first run block over the 1 process(es) (no particle is transported)"
expect_line "$all/charge.out" \
  "Transport tallies come from the replayed events of g4replay_events.dat: 2 in the file, $((2 * 30 / procs)) replayed by the first run block over the $procs process(es) (no particle is transported)"
expect_text "$empty/charge.out" \
  "WARNING: the event file g4replay_events.dat holds no event for these processes"

# Without an event file the run goes on, every transport tally zero, and the log says so.
missing=$(transport_case "0 $event_a")
rm "$missing/g4replay_events.dat"
case_run "$missing" 1 "$plexa" || fail "the run without an event file failed"
expect_line "$missing/charge.out" "FEM Solver Exiting Correctly"
expect_text "$missing/charge.out" "WARNING: no event file g4replay_events.dat"
awk '$1 != 0 { found = 1 } END { exit found }' "$missing/chargeSum.dat" \
  || fail "the run without an event file has charge"

# With "Track Info: 1" the particle counts of the whole run reach mesh.track_info: both electrons
# of event A start and end in the slab.
counted=$(transport_case "0 $event_a")
echo 1 > "$counted/track_verbosity.in"
case_run "$counted" 1 "$plexa" || fail "the run with particle counts failed"
expect_line "$counted/charge.out" "Track Info: 1"
[[ $(head -n 1 "$counted/mesh.track_info") == "Nodes: $(wc -l < "$counted/charge.pts")" ]] \
  || fail "mesh.track_info does not start with the node count"
(($(grep -c '' "$counted/mesh.track_info") == 1 + $(wc -l < "$counted/charge.elmt"))) \
  || fail "mesh.track_info does not hold one line per element"
grep -q ' e-   ' "$counted/mesh.track_info" || fail "mesh.track_info holds no electron count"

# The Transport column of radCHARGE_results.dat is the slab's coupled volume source at each node:
# the mean charge density the transport left in the elements around the node. After one step (one
# run block) that is the mean of their chargeSum.dat entries.
# The file holds 40 events, of which the block replays the first 30.
forty=()
for ((k = 0; k < 40; ++k)); do forty+=("0 $event_a"); done
one=$(transport_case "${forty[@]}")
sed -i 's/^Intervals = .*/Intervals = 1/' "$one/charge.call"
case_run "$one" 1 "$plexa" || fail "the one-step transport run failed"
expect_line "$one/charge.out" \
  "Transport tallies come from the replayed events of g4replay_events.dat: 40 in the file, 30 replayed by the first run block over the 1 process(es) (no particle is transported)"
expected=$(awk 'NR == FNR { c[FNR] = $1; next }
                { for (k = 4; k <= 7; ++k) { s[$k - 1] += c[FNR]; n[$k - 1]++ } }
                END { for (i in s) if (s[i] != 0) printf "%d %.6e\n", i, s[i] / n[i] }' \
  "$one/chargeSum.dat" "$one/charge.elmt" | sort -n)
column=$(awk '/^[0-9]+ / && $5 != 0 { print $1, $5 }' "$one/radCHARGE_results.dat")
[[ -n $expected ]] || fail "the one-step transport run left no charge"
[[ $column == "$expected" ]] ||
  fail "the Transport column is not the deposit around each node: '${column:0:200}'"

# A command of geo_plexa_int.in that the toolkit refuses stops the deck there: the sources after it
# would be missing from every run. The run stops at set-up, naming the deck, line and command.
deck_refused=$(transport_case "0 $event_a")
printf '/gps/particle e-\n/gps/nonsense 1\n/gps/energy 1 MeV\n' > "$deck_refused/geo_plexa_int.in"
case_run "$deck_refused" "$procs" "$plexa"
status=$?
((status != 0)) || fail "a source deck with a refused command ran"
expect_text "$deck_refused/charge.out" \
  'geo_plexa_int.in line 2: the command "/gps/nonsense 1" was refused'
[[ -e "$deck_refused/chargeSum.dat" ]] && fail "the run with a refused deck command wrote chargeSum.dat"
grep -q 'AddressSanitizer\|Segmentation' "$deck_refused/stderr.txt" \
  && fail "the run with a refused deck command did not end cleanly"

# A malformed event file (a coordinate written as a word) stops the run at set-up on any process
# count, with the file, the line and the value in the log and a failure status, the toolkit torn
# down in order.
for count in 1 2; do
  malformed=$(transport_case "0 $event_a")
  sed -i '3s/ 6.1 5.3 5.45 / 6.1 zero 5.45 /' "$malformed/g4replay_events.dat"
  grep -q ' zero ' "$malformed/g4replay_events.dat" || fail "the event file was not spoilt"
  case_run "$malformed" "$count" "$plexa"
  status=$?
  ((status == 1)) || fail "a malformed event file on $count process(es) ended with status $status"
  expect_text "$malformed/charge.out" 'g4replay_events.dat line 3: the y0 "zero" is not a finite number'
  [[ -e "$malformed/chargeSum.dat" ]] && fail "the run with a malformed event file wrote chargeSum.dat"
  grep -q 'AddressSanitizer\|Segmentation' "$malformed/stderr.txt" \
    && fail "the run with a malformed event file on $count process(es) did not end cleanly"
done
# A spectrum the run asked for that cannot be read stops the run at set-up, status 1, with the
# file, the line and the value in charge.out and on standard error, rather than running without
# the source: a flux that is not a finite number, or a spectrum.dat that is there and cannot be
# read. One case a line: CHANGE|CAUSE, CHANGE a sed command on spectrum.dat or "unreadable".
declare -a spectrum_cases=(
  's/^1e-12 0$/nan 0/|spectrum.dat line 14: "nan" is not finite'
  's/^3e-12 0$/inf 0/|spectrum.dat line 20: "inf" is not finite'
  's/^1e-12 0$/1e400 0/|spectrum.dat line 14: "1e400" is out of range'
  'unreadable|spectrum.dat: cannot be read'
)
for entry in "${spectrum_cases[@]}"; do
  IFS='|' read -r change cause <<< "$entry"
  spoilt=$(transport_case "0 $event_a")
  if [[ $change == unreadable ]]; then
    cd "$spoilt" || exit 1
    unreadable spectrum.dat
    cd - > /dev/null || exit 1
    cause="$cause ($unreadable_reason)"
  else
    sed -i "$change" "$spoilt/spectrum.dat"
  fi
  case_run "$spoilt" "$procs" "$plexa"
  status=$?
  ((status == 1)) || fail "$cause: the run ended with status $status"
  expect_text "$spoilt/charge.out" "$cause"
  expect_text "$spoilt/stderr.txt" "$cause"
  [[ -e "$spoilt/chargeSum.dat" ]] && fail "$cause: the run wrote chargeSum.dat"
done
finish
