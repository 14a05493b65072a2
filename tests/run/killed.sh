# A run killed with kill -9 (one rank, in the middle of a long schedule) leaves every HDF5 result
# file readable with every record written before the kill: the solution file femCHARGE_results.h5
# ("SOLN_BIN"), the shared CHARGE_results.h5 ("HDF5 ="), the per-process files
# femCHARGE_results<rank>.h5 ("HDF5Parallel =", read as their writer lets outside readers follow
# them, in single-writer/multiple-reader mode) and the fluid records of the shared file. A run killed
# before the solution file's first record leaves a file that opens; a node table killed in the
# middle of a record, large or small, does not leave a record that looks whole.
source "$(dirname "$0")/lib.sh"
procs=$1
reader=/usr/bin/python3

# records: the field-solver steps run so far, counted in the log's step reports (a record every
# fifth).
records() {
  local n
  n=$(grep -cxF "***** Simulation Update ******" charge.out 2> /dev/null)
  echo "${n:-0}"
}

# run_and_kill WANT: plexa on a schedule far too long to finish, killed with SIGKILL (one rank)
# once WANT step reports are in the log; $seen is the count at the kill.
run_and_kill() {
  local want=$1 pid rank
  "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt &
  pid=$!
  for _ in $(seq 1200); do
    (($(records) >= want)) && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  seen=$(records)
  rank=
  for child in $(descendants "$pid"); do
    [[ $(readlink "/proc/$child/exe" 2> /dev/null) == "$(readlink -f "$plexa")" ]] \
      && { rank=$child; break; }
  done
  [[ -n $rank ]] || fail "no rank of plexa to kill (the run ended after $seen records)"
  [[ -n $rank ]] && kill -9 "$rank"
  # The launcher ends the other ranks; a launcher that would not is stopped here.
  reap_launcher "$pid"
  ((seen >= want)) || fail "only $seen records before the kill, $want wanted"
}

# A box case with a schedule of a million steps, an output every fifth, and the lines given.
long_case() {
  enter_new_case
  box_mesh
  printf 'FEM TRUE %s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "$1" \
    > globalSim.dat
  shift
  printf 'Intervals = 1000000\nSizes = 1e-9\nOutput = 5\n' > charge.call
  box_deck
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
}

# check_h5 FILE GROUP MIN [SWMR]: the file opens; GROUP (a group of per-node histories, or "/" for
# the solution file's "TimeStep_" datasets) holds at least MIN records, and every value of every
# record reads back finite.
check_h5() {
  local file=$1 group=$2 least=$3 swmr=${4:-}
  [[ -s $file ]] || { fail "$file missing after the kill"; return; }
  if [[ -z $swmr ]]; then
    h5ls -r "$file" > /dev/null 2>&1 || fail "h5ls cannot read $file after the kill"
  fi
  "$reader" - "$file" "$group" "$least" "$swmr" << 'PY' || fail "$file: records lost in the kill"
import sys
import h5py
import numpy
path, group, least, swmr = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "swmr"
with h5py.File(path, "r", libver="latest", swmr=True) if swmr else h5py.File(path, "r") as f:
    if group == "/":
        records = [f[name][()] for name in f if name.startswith("TimeStep_")]
        counts = [len(records)]
    else:
        counts = []
        records = []
        def visit(name, item):
            if isinstance(item, h5py.Dataset) and not name.endswith("Flag"):
                values = item[()]
                counts.append(values.shape[0])
                records.append(values)
        f[group].visititems(visit)
    if not counts or min(counts) < least:
        print(path, group, "holds", counts, "records,", least, "wanted", file=sys.stderr)
        sys.exit(1)
    for values in records:
        if not numpy.all(numpy.isfinite(values)):
            print(path, group, "holds values that are not finite", file=sys.stderr)
            sys.exit(1)
PY
}

"$reader" -c "import h5py" 2> /dev/null || {
  echo "h5py is missing for $reader"
  exit 1
}

# The solution file: a record per output, flushed as it is written. Of the records reported in the
# log, the last may have been cut by the kill.
long_case SOLN_BIN
run_and_kill 15
check_h5 femCHARGE_results.h5 / $((seen / 5 - 1))

# The shared result file.
long_case "" "HDF5 = 1"
run_and_kill 15
check_h5 CHARGE_results.h5 /femCHARGE_results $((seen / 5 - 1))
check_h5 CHARGE_results.h5 /Mesh 1

# One file per process, followed as a reader of a single-writer file does.
long_case "" "HDF5Parallel = 1"
run_and_kill 15
for ((rank = 0; rank < procs; rank++)); do
  check_h5 "femCHARGE_results$rank.h5" /femCHARGE_results $((seen / 5 - 1)) swmr
done

# The fluid records of the shared file: two neutral gases, a fluid record every fluid step.
enter_new_case
box_mesh
fluid_global_sim
two_gas_fluid_deck
sed -i 's/^Intervals = 3$/Intervals = 1000000/; s/^FluidInter = 2$/FluidInter = 1000000/' charge.call
printf 'HDF5 = 1\n' >> charge.call
run_and_kill 4
check_h5 CHARGE_results.h5 /fluidCHARGE_results 1

# kill_at_line FILE BYTE: a run whose files may not grow past a size is killed (SIGXFSZ) by the
# write that would pass it; the run of the current directory, run once whole, again limited to the
# end of FILE's line at BYTE. What is left of the record cut there must not read as a whole record
# of fewer lines, and the records before it must be kept as they were.
kill_at_line() {
  local file=$1 byte=$2 cut
  cp "$file" whole.txt
  cut=$("$reader" -c '
import sys
data = open(sys.argv[1], "rb").read()
print(data.index(b"\n", int(sys.argv[2])) + 1)' whole.txt "$byte")
  prlimit --fsize="$cut" "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt
  [[ $(stat -c %s "$file") == "$cut" ]] || fail "$file: the kill did not come at byte $cut"
  "$reader" - "$file" whole.txt << 'PY' || fail "$file: the cut record looks whole"
import sys
cut, whole = (open(p, "rb").read() for p in sys.argv[1:3])
# Text ending at the end of a line, with no NUL bytes, reads as whole records, the last of them
# shorter than it was.
if b"\0" not in cut and cut.endswith(b"\n"):
    print("the cut record reads as a record of", cut.count(b"\n"), "lines", file=sys.stderr)
    sys.exit(1)
kept = cut.split(b"\0")[0]
if not whole.startswith(kept):
    print("the records before the cut one differ from the whole run's", file=sys.stderr)
    sys.exit(1)
PY
}

# The node table of a box of 26 x 26 x 26 hexahedra (19683 lines, about 5 MB a record, more than
# the 4 MiB in which a record is handed to the file), killed in the middle of its first record; the
# solution file, whose first record comes after the table's, must open with no record in it.
enter_new_case
"${PLEXA_BOXMESH:?}" --kind hex --cells 26 26 26 --out . > /dev/null \
  || fail "the box mesh could not be written"
printf 'FEM TRUE SOLN_BIN\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' \
  > globalSim.dat
printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_deck
run_plexa || fail "the run of the large table exited with status $?"
kill_at_line femCHARGE_results.dat 4300000
h5ls femCHARGE_results.h5 > solution.txt 2>&1 \
  || fail "the solution file of a run killed before its first record does not open"
grep -q TimeStep_ solution.txt && fail "the solution file holds a record not written"

# The node tables of a box of 12 x 12 x 12 hexahedra (2197 lines, some 600 kB a record: a record
# written in one piece), killed in the middle of the eighth of nine records. The limit comes in the
# fifth MB: a smaller one would stop the message passing's start-up.
enter_new_case
"${PLEXA_BOXMESH:?}" --kind hex --cells 12 12 12 --out . > /dev/null \
  || fail "the box mesh could not be written"
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
printf 'Intervals = 9\nSizes = 1e-9\nOutput = 1\n' > charge.call
box_deck
run_plexa || fail "the run of nine tables exited with status $?"
kill_at_line femCHARGE_results.dat $(($(stat -c %s femCHARGE_results.dat) * 15 / 18))
finish
