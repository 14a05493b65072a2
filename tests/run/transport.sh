# Radiation transport end to end on the Geant4 stand-in: the example slab with its volume source
# coupled to the transport, two run blocks of replayed events. With two processes and rank 1 off
# the main host, each process replays its own event and fires half the particles at twice the
# weight, so the averaged tallies must be the mean of the two one-process runs that replay either
# event alone: the doses and fluence of radCHARGE_results.dat, chargeSum.dat and, the field solve
# being affine in the charge, the potentials. A scale list shorter than the run list is refused.
source "$(dirname "$0")/lib.sh"
procs=$1
offhost=${PLEXA_OFFHOST:?the off-host build of plexa is not set}

# The two events, in mm: a dose step inside the slab and an electron carried across it.
event_a='step 1 e- -1     5 5 5   5 5 5.5   0.9 0.1 0.02 RunSilicon
step 2 e- -1     5 5 5   15 15 5   0 0 0 RunSilicon'
event_b='step 1 proton 1  15 5 3  15 5 3.5  5 0.3 0.01 RunSilicon
step 2 e- -1     15 5 3   5 15 7   0 0 0 RunSilicon'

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
    printf '#sources\n1\n#\n#particles per step\n1000\n#\n#steps\n2 2\n#\n#energies\n1\n'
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

# same_mean A B C: each line of numbers of C is the mean of A's and B's, to a relative 1e-9 of
# the largest value (sums of a different number of equal weights round differently).
same_mean() {
  paste "$1" "$2" "$3" | awk '
    { n++; a[n] = $1; b[n] = $2; c[n] = $3; for (k = 1; k <= 3; ++k) { v = $k < 0 ? -$k : $k
      if (v > big) big = v } }
    END { if (n == 0) exit 1
      for (i = 1; i <= n; ++i) { d = c[i] - (a[i] + b[i]) / 2; if (d < 0) d = -d
        if (d > 1e-9 * big) { bad++; if (bad < 4) print a[i], b[i], "->", c[i] } }
      exit bad > 0 }'
}

# mean_of A B C FILE: the numbers of C's result table FILE are the mean of A's and B's.
mean_of() {
  same_mean <(numbers "$1/$4") <(numbers "$2/$4") <(numbers "$3/$4") \
    || fail "$4 of the two-process run is not the mean of the one-process runs"
}

alone_a=$(transport_case "0 $event_a")
alone_b=$(transport_case "0 $event_b")
both=$(transport_case "0 $event_a" "1 $event_b")
case_run "$alone_a" 1 "$plexa" || fail "the run of event A alone failed"
case_run "$alone_b" 1 "$plexa" || fail "the run of event B alone failed"
case_run "$both" "$procs" "$offhost" 1 || fail "the run on $procs processes, rank 1 off host, failed"
for dir in "$alone_a" "$alone_b" "$both"; do
  expect_line "$dir/charge.out" "FEM Solver Exiting Correctly"
  [[ $(grep -c '^Run Number: ' "$dir/charge.out") == 2 ]] || fail "$dir: not two run blocks"
  [[ $(wc -l < "$dir/chargeSum.dat") == $(wc -l < "$dir/charge.elmt") ]] \
    || fail "$dir/chargeSum.dat does not hold one value per element"
  [[ $(cat "$dir/geo_plexa_int.in") == $'/gps/particle e-\n/gps/energy 1 MeV' ]] \
    || fail "$dir: the user's source deck was changed"
done
awk '$1 != 0 { found = 1 } END { exit !found }' "$both/chargeSum.dat" \
  || fail "the carried electrons left no charge"
same_mean "$alone_a/chargeSum.dat" "$alone_b/chargeSum.dat" "$both/chargeSum.dat" \
  || fail "chargeSum.dat of the two-process run is not the mean of the one-process runs"
mean_of "$alone_a" "$alone_b" "$both" radCHARGE_results.dat
mean_of "$alone_a" "$alone_b" "$both" femCHARGE_results.dat

# One scale too few for the run list: refused at set-up, naming the key, with a failure status.
refused=$(transport_case "0 $event_a")
printf 'Timestep Controls A = 2 5 10\nTimestep Controls B = 1 2\n' >> "$refused/charge.call"
case_run "$refused" "$procs" "$plexa"
status=$?
((status != 0)) || fail "a short Timestep Controls B list ran"
expect_text "$refused/charge.out" "Timestep Controls B"
[[ -e "$refused/chargeSum.dat" ]] && fail "the refused run wrote chargeSum.dat"
finish
