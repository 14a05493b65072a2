# HDF5 result files readable at every instant of a run. plexa-fulldisk ($PLEXA_FULLDISK) kills
# the run (SIGKILL) before a chosen write to a result file (PLEXA_H5_KILL_WRITE). A table of
# writers: the field solver's shared CHARGE_results.h5 and per-process femCHARGE_results<rank>.h5
# (rank 0 and rank 1), the solution file femCHARGE_results.h5 ("SOLN_BIN"), the fluid model's, the
# particle model's, the transport example's and the surface-charging example's records in the
# shared file. Each case runs whole once, which tells the writes to its file and the kind of block
# each writes; then it is killed before every stride-th write and before the first write of every
# kind of block, by turns as a first run in a new folder and as a second run in the folder an
# earlier whole run left. After every kill every result file must open with h5py (as any reader
# opens it, the per-process files too) and h5dump, hold the set-up tables of the full run, and
# every record it keeps, up to the count of the record's clock at least, must be the full run's.
# Then readers during a run: one holds CHARGE_results.h5 open with the library's default file
# locking while the run goes on, another opens it and reads it again and again; the run must end
# with status 0 and every record, and every opening must read whole records (no failed opening).
# Called as killpoints.sh <plexa> <mpiexec> <source> <procs> <stride>: a kill comes before every
# stride-th write (with stride 1 before every write: some thousands of runs).
source "$(dirname "$0")/lib.sh"
procs=$1
stride=$2
fulldisk=${PLEXA_FULLDISK:?plexa-fulldisk is not set}
reader=/usr/bin/python3
"$reader" -c "import h5py" 2> /dev/null || {
  echo "h5py is missing for $reader"
  exit 1
}

# Every case is a new directory beside the others (never inside the one before).
base=$PWD
enter_case() {
  cd "$base" || exit 1
  enter_new_case
}

# field_case STEPS LINE [VOLTS] [FLAGS]: the box with VOLTS (10) on one face, STEPS steps with a
# record each, LINE added to charge.call, FLAGS after "FEM TRUE" on line 1 of globalSim.dat.
field_case() {
  enter_case
  box_mesh
  printf 'FEM TRUE %s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "${4:-}" \
    > globalSim.dat
  printf 'Intervals = %d\nSizes = 1e-9\nOutput = 1\n' "$1" > charge.call
  box_deck
  sed -i "s/^Boundary 2 = 0$/Boundary 2 = ${3:-10}/" charge.call
  [[ -n $2 ]] && printf '%s\n' "$2" >> charge.call
}
# solution_case STEPS: the box's field solver with the solution file, a record a step.
solution_case() { field_case "$1" "" 10 SOLN_BIN; }
# fluid_case STEPS LINE: the box with two gases at rest, STEPS fluid steps with a fluid and a
# cycle record each.
fluid_case() {
  enter_case
  box_mesh
  fluid_global_sim
  two_gas_fluid_deck
  sed -i "s/^FluidInter = .*/FluidInter = $1/" charge.call
  printf 'Fluid Cycles = True\nFluid Cycle Time = 1200\n%s\n' "$2" >> charge.call
}
# pic_case STEPS LINE: the particle model on the Gmsh box (electrons and ions at rest in a
# reflecting box), a record a step, its particles drawn from the fixed seed (every run the same).
pic_case() {
  enter_case
  cp "$source_dir"/tests/run/data/gmshbox/charge.{pts,elmt,bnd} .
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  {
    printf 'Intervals = %d\nSizes = 1e-9\nOutput = 1\n' "$1"
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 1 0 0\nDeterministic = True\n%s\n' "$2"
  } > charge.call
  printf 'PIC Grid 30 30 30\nEnvironments 2 2000 0 0 0 0\n' > environmentsP.dat
  printf 'Maxwellian electrons\nDensity 1.0e6\nTemperature 2\nSpecies 1\n' >> environmentsP.dat
  printf 'Maxwellian ions\nDensity 1.0e6\nTemperature 2\nSpecies 2 1 1 1\n' >> environmentsP.dat
}
# transport_case STEPS LINE: the transport example (its recorded events replayed), STEPS steps,
# from the fixed seed.
transport_case() {
  enter_case
  cp -r "$source_dir"/examples/transport/. .
  rm -f README.md
  sed -i "s/^Intervals = .*/Intervals = $1/" charge.call
  printf 'Deterministic = True\n%s\n' "$2" >> charge.call
}
# surface_case STEPS LINE: the satellite example in its box, the field solver coupled to the
# surface charging, STEPS surface steps with a record each.
surface_case() {
  enter_case
  cp -r "$source_dir"/examples/fieldsatellite/. .
  rm -f README.md
  sed -i '/^HDF5 = /d' charge.call
  printf '%s\n' "$2" >> charge.call
  printf 'a = 1e-3\nb = 10\nN = %d\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' "$1" > timeSteps.dat
  sed -i "s/^Surface TRUE .*/Surface TRUE 1/" globalSim.dat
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

# kill_points FILE TARGET: the writes to TARGET in the write log FILE to kill the run before: every
# stride-th, the first of every kind of block, and the last.
kill_points() {
  awk -v target="$2" -v stride="$stride" '
    $1 == target { ++n; if ((n - 1) % stride == 0 || !($2 in seen)) print n; seen[$2] = 1 }
    END { print n }' "$1" | sort -nu
}

# One case a line: the case, its steps, its setting, the file killed in its writes.
cases=(
  "field_case|2|HDF5 = 1|CHARGE_results.h5"
  "field_case|2|HDF5Parallel = 1|femCHARGE_results0.h5"
  "field_case|2|HDF5Parallel = 1|femCHARGE_results1.h5"
  "solution_case|12||femCHARGE_results.h5"
  "fluid_case|2|HDF5 = 1|CHARGE_results.h5"
  "pic_case|2|HDF5 = 1|CHARGE_results.h5"
  "transport_case|2|HDF5 = 1|CHARGE_results.h5"
  "surface_case|3|HDF5 = 1|CHARGE_results.h5"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r make steps setting target <<< "$entry"
  name="$make ($setting$target)"
  $make "$steps" "$setting"
  PLEXA_H5_WRITE_LOG=$PWD/writes.txt "$mpiexec" -n "$procs" "$fulldisk" > stdout.txt 2> stderr.txt ||
    { fail "$name: the full run exited with status $?"; continue; }
  reference=$PWD
  files=$(ls -- *.h5)
  points=$(kill_points writes.txt "$target")
  kinds=$(awk -v t="$target" '$1 == t { print $2 }' writes.txt | sort -u | tr '\n' ' ')
  writes=$(tail -n 1 <<< "$points")
  ((writes > 10)) || { fail "$name: ${writes:-no} writes to $target"; continue; }
  echo "$name: $writes writes to $target of blocks $kinds; killed before $(wc -l <<< "$points")"
  # The kill points take turns at a first run and a second run.
  run=second
  for k in $points; do
    [[ $run == first ]] && run=second || run=first
    $make "$steps" "$setting"
    if [[ $run == second ]]; then
      for f in $files; do cp "$reference/$f" .; done
    fi
    PLEXA_H5_KILL_WRITE=$target=$k "$mpiexec" -n "$procs" "$fulldisk" > stdout.txt 2> stderr.txt
    status=$?
    ((status != 0)) || fail "$name: the $run run to be killed before write $k ran to its end"
    for f in $files; do
      # A file stays until the new one is whole.
      if [[ ! -e $f ]]; then
        [[ $run == second ]] && fail "$name, $run run killed before write $k: $f is gone"
        continue
      fi
      whole_file "$f" "$reference/$f" "$name, $run run killed before write $k of $target"
    done
  done
done

# Readers during a run of 60 records.
field_case 60 "HDF5 = 1"
run_plexa || fail "the run without readers exited with status $?"
reference=$PWD
field_case 60 "HDF5 = 1"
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
# Another opens it and reads it whole again and again, a third dumps it with h5dump: every opening
# reads whole records.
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
print("openings with records:", seen, "failed openings:", len(failed), failed[:1])
if bad or failed:
    print("\n".join(bad[:5]))
    sys.exit(1)
PY
checker=$!
dumps=0
dumps_failed=0
while kill -0 "$run" 2> /dev/null; do
  if [[ -s CHARGE_results.h5 ]]; then
    dumps=$((dumps + 1))
    h5dump CHARGE_results.h5 > /dev/null 2> dump.err ||
      { dumps_failed=$((dumps_failed + 1)); cp dump.err dump-failed.err; }
  fi
done
wait "$run"
status=$?
kill "$holder"
wait "$checker" || fail "a reader during the run failed or saw a file that is not whole: $(cat readers.txt)"
echo "h5dump during the run: $dumps_failed of $dumps failed; $(head -n 1 readers.txt)"
((dumps_failed == 0)) || fail "h5dump failed $dumps_failed of $dumps times during the run: $(head -c 300 dump-failed.err)"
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
