# HDF5 result files readable at every instant of a run. plexa-fulldisk ($PLEXA_FULLDISK) kills
# the run (SIGKILL) before a chosen write to a result file (PLEXA_H5_KILL_WRITE); a table of cases
# kills it before each write in turn, from the new file's first to the last record's: the shared
# CHARGE_results.h5 of the field solver and of the fluid model, and the per-process
# femCHARGE_results0.h5. Each case starts where an earlier whole run left its files, so the kills
# in the new file's set-up fall while it replaces a whole file. After every kill every result file
# must open with h5py (as any reader opens it, the per-process files too) and h5dump, hold the
# set-up tables of the full run, and every record it keeps, up to the count of the record's clock
# at least, must be the full run's.
# Then readers during a run: one holds CHARGE_results.h5 open with the library's default file
# locking while the run goes on, another opens it again and again; the run must end with status 0
# and every record, and every opening that reads the file must see whole records only.
# Called as killpoints.sh <plexa> <mpiexec> <source> <procs> <stride>: a kill comes before every
# stride-th write (with stride 1 before every write: some five hundred runs).
source "$(dirname "$0")/lib.sh"
procs=$1
stride=$2
fulldisk=${PLEXA_FULLDISK:?plexa-fulldisk is not set}
reader=/usr/bin/python3
"$reader" -c "import h5py" 2> /dev/null || {
  echo "h5py is missing for $reader"
  exit 1
}

# field_case STEPS LINE: the box with 10 V on one face, STEPS steps with a record each, LINE added
# to charge.call.
field_case() {
  enter_new_case
  box_mesh
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  printf 'Intervals = %d\nSizes = 1e-9\nOutput = 1\n' "$1" > charge.call
  box_deck
  sed -i 's/^Boundary 2 = 0$/Boundary 2 = 10/' charge.call
  printf '%s\n' "$2" >> charge.call
}
# fluid_case STEPS LINE: the box with two gases at rest, STEPS fluid steps with a fluid and a
# cycle record each.
fluid_case() {
  enter_new_case
  box_mesh
  fluid_global_sim
  two_gas_fluid_deck
  sed -i "s/^FluidInter = .*/FluidInter = $1/" charge.call
  printf 'Fluid Cycles = True\nFluid Cycle Time = 1200\n%s\n' "$2" >> charge.call
}

# whole_file FILE REFERENCE WHAT: FILE opens with h5dump and h5py; every dataset is the
# reference's (the histories: their first rows); every history of a group with a clock
# ("/Times/Time", "/Times/FCTime") holds at least the records the clock counts.
whole_file() {
  local file=$1 reference=$2 what=$3
  timeout 60 h5dump "$file" > /dev/null 2> dump.err ||
    { fail "$what: h5dump cannot read $file: $(head -c 200 dump.err)"; return; }
  timeout 60 "$reader" - "$file" "$reference" << 'PY' || fail "$what: $file is not whole"
import sys
import h5py
import numpy
path, reference = sys.argv[1:3]
clocks = {"femCHARGE_results": "Times/Time", "radCHARGE_results": "Times/Time",
          "fluidCHARGE_results": "Times/FCTime"}
bad = []
with h5py.File(path, "r") as f, h5py.File(reference, "r") as r:
    def visit(name, item):
        if not isinstance(item, h5py.Dataset):
            return
        if name not in r:
            bad.append(name + " is not in the full run's file")
            return
        values, full = item[()], r[name][()]
        history = item.maxshape[0] is None
        if not numpy.array_equal(values, full[:values.shape[0]] if history else full):
            bad.append(name + " differs")
        clock = clocks.get(name.split("/")[0])
        if history and clock is not None:
            counted = f[clock].shape[0] if clock in f else 0
            if values.shape[0] < counted:
                bad.append("%s holds %d records, its clock %d" % (name, values.shape[0], counted))
    f.visititems(visit)
    # A per-process file gets its mesh with its first record.
    records = "Times/Time" in f or "Times/FCTime" in f
    for name in r:
        if name not in f and (name == "preCHARGE_results" or (name == "Mesh" and records)):
            bad.append(name + " is missing")
if bad:
    print(path, "; ".join(bad[:5]), file=sys.stderr)
    sys.exit(1)
PY
}

# One case a line: the case, its steps, its setting, the file killed in its writes.
cases=(
  "field_case|2|HDF5 = 1|CHARGE_results.h5"
  "field_case|2|HDF5Parallel = 1|femCHARGE_results0.h5"
  "fluid_case|2|HDF5 = 1|CHARGE_results.h5"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r make steps setting target <<< "$entry"
  name="$make ($setting)"
  $make "$steps" "$setting"
  PLEXA_H5_WRITE_LOG=$PWD/writes.txt "$mpiexec" -n "$procs" "$fulldisk" > stdout.txt 2> stderr.txt ||
    { fail "$name: the full run exited with status $?"; continue; }
  reference=$PWD
  files=$(ls -- *.h5)
  writes=$(grep -cxF "$target" writes.txt)
  ((writes > 10)) || { fail "$name: $writes writes to $target"; continue; }
  echo "$name: $writes writes to $target"
  for ((k = 1; k <= writes; k += stride)); do
    $make "$steps" "$setting"
    for f in $files; do cp "$reference/$f" .; done
    PLEXA_H5_KILL_WRITE=$target=$k "$mpiexec" -n "$procs" "$fulldisk" > stdout.txt 2> stderr.txt
    status=$?
    ((status != 0)) || fail "$name: the run to be killed before write $k of $target ran to its end"
    for f in $files; do
      [[ -e $f ]] || { fail "$name, killed before write $k: $f is gone"; continue; }
      whole_file "$f" "$reference/$f" "$name, killed before write $k of $target"
    done
  done
done

# Readers during a run of 40 records.
field_case 40 "HDF5 = 1"
run_plexa || fail "the run without readers exited with status $?"
reference=$PWD
field_case 40 "HDF5 = 1"
"$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt &
run=$!
for _ in $(seq 600); do
  [[ -s CHARGE_results.h5 ]] && break
  sleep 0.05
done
# One reader holds the file open as long as the run goes on.
"$reader" -c '
import sys, time, h5py
with h5py.File("CHARGE_results.h5", "r") as f:
    while True:
        time.sleep(0.2)' &
holder=$!
# The other opens it again and again: each opening that reads the file sees whole records. (An
# opening that spans a record's write-out may fail to read: it is counted, not judged.)
"$reader" - "$run" << 'PY' > readers.txt 2>&1 &
import os
import sys
import time
import h5py
run, seen, bad, failed = int(sys.argv[1]), 0, [], []
def running():
    try:
        os.kill(run, 0)
        return True
    except OSError:
        return False
while running():
    try:
        with h5py.File("CHARGE_results.h5", "r") as f:
            if "Times/Time" in f:
                counted = f["Times/Time"].shape[0]
                for name, item in f["femCHARGE_results"].items():
                    if isinstance(item, h5py.Dataset) and name != "Flag" and item.shape[0] < counted:
                        bad.append("%s: %d records, the clock %d" % (name, item.shape[0], counted))
                    item[()]
                seen += 1
    except (OSError, KeyError) as error:
        failed.append(str(error))
    time.sleep(0.01)
print("openings with records:", seen, "failed openings:", len(failed), failed[:1])
if bad:
    print("\n".join(bad[:5]))
    sys.exit(1)
PY
checker=$!
wait "$run"
status=$?
kill "$holder"
wait "$checker" || fail "a reader during the run saw a file that is not whole: $(cat readers.txt)"
((status == 0)) || fail "a run with readers of its file exited with status $status: $(cat stderr.txt)"
grep -q "openings with records: [1-9]" readers.txt || fail "no reader saw a record during the run"
"$reader" - CHARGE_results.h5 "$reference/CHARGE_results.h5" << 'PY' ||
import sys
import h5py
import numpy
with h5py.File(sys.argv[1], "r") as f, h5py.File(sys.argv[2], "r") as r:
    def visit(name, item):
        if isinstance(item, h5py.Dataset) and not numpy.array_equal(item[()], f[name][()]):
            sys.exit(name + " differs from the run without readers")
    r.visititems(visit)
PY
  fail "the run with readers did not keep every record"

finish
