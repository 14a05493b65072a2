# Whole runs whose HDF5 result files sit on a real small file system that fills: a tmpfs mounted
# for the test (which needs root; without it the test is skipped, status 77), on which a file
# allocated beside them leaves a chosen number of bytes free when the run starts. The case's
# HDF5 files are links into it, so that the space the run's other files take does not move the
# point where it fills. For the field-solver, particle and fluid writers, into the shared
# CHARGE_results.h5 and into the per-process femCHARGE_results<rank>.h5 (which share the disk),
# the disk fills within the first record, within a later one, and at the end of one (its last
# page, where the library writes the record's metadata). Every such run must end with a non-zero
# status naming the file it could not write, and every HDF5 file must open afterwards, its set-up
# tables whole and every record it keeps, in every dataset and clock of the record alike, equal to
# the same record of a full run.
# Called as smalldisk.sh <plexa> <mpiexec> <source> <procs> shared|process: the files of that
# layout.
source "$(dirname "$0")/lib.sh"
procs=$1
layout=$2
reader=/usr/bin/python3
"$reader" -c "import h5py" 2> /dev/null || {
  echo "h5py is missing for $reader"
  exit 1
}
if ((EUID != 0)); then
  echo "skipped: mounting a small file system needs root"
  exit 77
fi
# A disk left mounted by a run of this test that was killed is taken down first.
for stale in "$PWD"/smalldisk.*; do
  [[ -d $stale ]] && ! kill -0 "${stale##*.}" 2> /dev/null || continue
  mountpoint -q "$stale" && umount "$stale"
  rm -rf "$stale"
done
disk=$PWD/smalldisk.$$
mkdir -p "$disk"
if ! mount -t tmpfs -o size=8m tmpfs "$disk" 2> mount.err; then
  echo "skipped: no tmpfs could be mounted: $(cat mount.err)"
  rmdir "$disk"
  exit 77
fi
# The disk goes however the test ends (a file still held open by a stray process makes the
# unmount lazy); a test interrupted ends through the same path.
take_down() {
  cd / && { umount "$disk" 2> /dev/null || umount -l "$disk"; } && rmdir "$disk"
}
trap take_down EXIT
trap 'exit 130' INT TERM HUP
kept_dir=$(new_case)
steps=4
page=$(getconf PAGESIZE)

used() { df --output=used -B1 "$disk" | tail -n 1; }
free() { df --output=avail -B1 "$disk" | tail -n 1; }

# The cases, each a fresh directory with $case_steps records (default $steps) of one writer, its
# HDF5 files links into the disk; the setting ("HDF5 = 1" or "HDF5Parallel = 1") is added to
# charge.call.
link_h5() {
  local f
  rm -rf "${disk:?}"/*
  for f in CHARGE_results.h5 femCHARGE_results0.h5 femCHARGE_results1.h5; do
    ln -s "$disk/$f" "$f"
  done
}
field_case() { # a box of 4 x 4 x 4 hexahedra, 10 V on one face
  enter_new_case
  "$PLEXA_BOXMESH" --kind hex --cells 4 4 4 --out . > /dev/null || fail "no box mesh"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  printf 'Intervals = %d\nSizes = 1e-9\nOutput = 1\n' "${case_steps:-$steps}" > charge.call
  box_deck
  sed -i 's/^Boundary 2 = 0$/Boundary 2 = 10/' charge.call
  printf '%s\n' "$1" >> charge.call
  link_h5
}
pic_case() { # electrons in a grounded cube of 4 x 4 x 4 cells of tetrahedra; particle records only
  enter_new_case
  "$PLEXA_BOXMESH" --kind tet --cells 4 4 4 --size 0.01 0.01 0.01 --out . > /dev/null ||
    fail "no cube mesh"
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  {
    printf 'Intervals = %d\nSizes = 1e-10\nOutput = 1\n' "${case_steps:-$steps}"
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 0\nDeterministic = True\nFieldsOff = True\n%s\n' "$1"
  } > charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 1 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 3e10' 'Temperature 1' 'Species 1' > environmentsP.dat
  link_h5
}
fluid_case() { # two gases at rest in a box of 4 x 4 x 4 hexahedra; a fluid and a cycle record a step
  enter_new_case
  "$PLEXA_BOXMESH" --kind hex --cells 4 4 4 --out . > /dev/null || fail "no box mesh"
  fluid_global_sim
  two_gas_fluid_deck
  sed -i "s/^FluidInter = .*/FluidInter = ${case_steps:-$steps}/" charge.call
  printf 'Fluid Cycles = True\nFluid Cycle Time = 1200\nFieldsOff = True\n%s\n' "$1" >> charge.call
  link_h5
}

# run_case: plexa in the case directory; its status in $status.
run_case() {
  timeout 300 "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt
  status=$?
}

# h5_files: the HDF5 result files the run made on the disk.
h5_files() { (cd "$disk" && ls -- *.h5 2> /dev/null); }

# same_records FILE REFERENCE STEPS COUNT: FILE opens; in each record group with its clock (the field
# solver's with "/Times/Time", the fluid's with "/Times/FCTime", the fluid cycles', the
# particles'), every per-node history holds the same number of records, each equal to the
# reference's record of the same index; every other dataset, the set-up tables among them, is the
# reference's (the tables a process writes with its first record may be missing with it). The
# counts kept are printed, and the steps kept (of the groups with a record a step of the STEPS)
# written to the file COUNT.
same_records() {
  timeout 60 "$reader" - "$@" << 'PY' || fail "$1: a record is not the one the full run wrote"
import sys
import h5py
import numpy
path, reference = sys.argv[1:3]
per_process = not path.startswith("CHARGE")
families = {"/femCHARGE_results": "fem", "/radCHARGE_results": "fem", "/Times/Time": "fem",
            "/fluidCHARGE_results": "fluid", "/Times/FCTime": "fluid",
            "/cycleCHARGE_results": "cycle", "/picCHARGE_results": "pic"}
def family(name):
    for prefix, f in families.items():
        if name == prefix or name.startswith(prefix + "/"):
            return f
    return None
def datasets(f):
    found = {}
    f.visititems(lambda n, item: found.__setitem__("/" + n, (item.maxshape[0] is None, item[()]))
                 if isinstance(item, h5py.Dataset) else None)
    return found
with h5py.File(path, "r") as f, h5py.File(reference, "r") as r:
    kept, full = datasets(f), datasets(r)
counts, bad = {}, []
for name, (history, values) in full.items():
    fam = family(name)
    mine = kept.get(name, (history, None))[1]
    if fam is not None and history:
        rows = 0 if mine is None else mine.shape[0]
        counts.setdefault(fam, {})[name] = rows
        if mine is not None and not numpy.array_equal(mine, values[:rows]):
            bad.append(name + " holds a record that differs")
    elif mine is not None:
        if not numpy.array_equal(mine, values):
            bad.append(name + " differs")
    elif fam is None and not (per_process and name.startswith("/Mesh/")):
        bad.append(name + " is missing")
for name in kept:
    if name not in full:
        bad.append(name + " is not in the full run's file")
for fam, rows in counts.items():
    if len(set(rows.values())) != 1:
        bad.append("the %s records are not whole: %s" % (fam, rows))
if per_process and "/Mesh/Nodes" not in kept and max(counts.get("fem", {}).values() or [0]) > 0:
    bad.append("/Mesh is missing beside records")
if bad:
    print(path, ";".join(sorted(bad)[:6]), file=sys.stderr)
    sys.exit(1)
print(path, "keeps", {fam: max(rows.values()) for fam, rows in counts.items()}, "records")
# The steps kept: the records of the groups that hold one a step.
steps = int(sys.argv[3])
with open(sys.argv[4], "w") as out:
    print(min([max(rows.values()) for fam, rows in counts.items()
               if max(full[n][1].shape[0] for n in rows) == steps] or [steps]), file=out)
PY
}

# One case a line: the case function, its setting.
setting="HDF5 = 0"
[[ $layout == process ]] && setting="HDF5Parallel = 0"
cases=("field_case|$setting" "pic_case|$setting" "fluid_case|$setting")
# step_bytes FILE...: the bytes the records of one step add to the files: a row of every per-node
# history that holds a record per step.
step_bytes() {
  "$reader" - "$steps" "$@" << 'PY'
import sys
import h5py
steps, total = int(sys.argv[1]), 0
for path in sys.argv[2:]:
    with h5py.File(path, "r") as f:
        def visit(name, item):
            global total
            if isinstance(item, h5py.Dataset) and item.maxshape[0] is None and item.shape[0] == steps:
                total += item[()].nbytes // steps
        f.visititems(visit)
print(total)
PY
}

for c in "${cases[@]}"; do
  IFS='|' read -r make setting <<< "$c"
  name="$make ($setting)"
  # The full run, kept; the room its files take on the disk, and what a step adds to it.
  $make "$setting"
  run_case
  ((status == 0)) || fail "$name: the full run exited with status $status"
  whole=$(used)
  rm -f "$kept_dir"/*.h5 && (cd "$disk" && cp -- $(h5_files) "$kept_dir"/)
  growth=$(cd "$kept_dir" && step_bytes *.h5)
  ((growth > 2 * page)) || fail "$name: a step adds $growth bytes, too few to fill the disk within"
  one=$((whole - (steps - 1) * growth)) # the files after the first step
  # Room for: half the first step's records; half the third's; all but the last half page of the
  # second's (the estimate of a step's room may be off by a little: this one may keep the second).
  # Each keeps the steps before it whole.
  for target in "0 0 $((one - growth / 2))" "2 2 $((one + growth + growth / 2))" \
    "1 2 $((one + growth - page / 2))"; do
    read -r before most room <<< "$target"
    $make "$setting"
    fallocate -l $(($(free) - room)) "$disk/filler" || fail "$name: no filler of the disk"
    run_case
    rm -f "$disk/filler"
    echo "$name, room for $room bytes (a step adds $growth): status $status;" \
      "$(grep -m 1 -o 'Error writing [^:]*' stderr.txt)"
    ((status != 0)) || fail "$name, room for $room bytes: status 0"
    ! grep -qE "AddressSanitizer|Caught signal|Segmentation fault" stderr.txt ||
      fail "$name, room for $room bytes: the run crashed"
    grep -qE "Error writing result file (CHARGE_results|femCHARGE_results[01]).h5" stderr.txt ||
      fail "$name, room for $room bytes: no HDF5 file is named as not written"
    # The steps kept: the fewest of the files (a file the checker refused has failed already).
    least=$steps
    for f in $(h5_files); do
      rm -f count.txt
      same_records "$f" "$kept_dir/$f" "$steps" count.txt
      [[ -s count.txt ]] || least=
      [[ -n $least ]] && (($(< count.txt) < least)) && least=$(< count.txt)
    done
    [[ -z $least ]] || ((least >= before && least <= most)) ||
      fail "$name, room for $room bytes: the disk filled after $least steps, not in step $((before + 1))"
  done
done

# The surface-charging result table plexaSURF_results.dat (with the shared layout's run alone: it
# has no per-process form) on the same disk, which fills in its fifth step of twelve: the run ends
# with a non-zero status and the message naming the file once, and the file keeps the records
# before as the full run wrote them, ending at the end of a line.
surface_case() { # a floating aluminium cube with a Kapton top, 12 steps
  enter_new_case
  printf 'FEM FALSE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' \
    > globalSim.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  printf 'a = 1\nb = 1\nN = 12\nT = 12\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits\nStability 3\n' > chargeLimit.dat
  unit_cube_surface
  rm -rf "${disk:?}"/*
  ln -s "$disk/plexaSURF_results.dat" plexaSURF_results.dat
}
if [[ $layout == shared ]]; then
  surface_case
  run_case
  ((status == 0)) || fail "surface table: the full run exited with status $status"
  cp "$disk/plexaSURF_results.dat" "$kept_dir/"
  size=$(stat -c %s "$kept_dir/plexaSURF_results.dat")
  surface_case
  fallocate -l $(($(free) - size * 4 / 12)) "$disk/filler" || fail "surface table: no filler"
  run_case
  rm -f "$disk/filler"
  echo "surface table with room for $((size * 4 / 12)) of $size bytes: status $status"
  ((status != 0)) || fail "surface table on a full disk: status 0"
  reports=$(grep -c "plexaSURF_results.dat" stderr.txt)
  ((reports == 1)) || fail "surface table on a full disk: $reports messages naming it, not one"
  grep -q "Error writing result file plexaSURF_results.dat" stderr.txt ||
    fail "surface table on a full disk: no message naming it"
  "$reader" - "$disk/plexaSURF_results.dat" "$kept_dir/plexaSURF_results.dat" << 'PY' ||
import sys
kept, full = (open(p, "rb").read() for p in sys.argv[1:3])
marker = b"***** Simulation Update ******"
if not kept.endswith(b"\n") or not full.startswith(kept):
    sys.exit("the table does not end at a line of the full run's table")
cut = full[len(kept):]
if cut and not cut.startswith(b"\n" + b"*" * 30 + b"\n" + marker):
    sys.exit("the table ends inside a record")
if not 0 < kept.count(marker) < full.count(marker):
    sys.exit("the table keeps %d of %d records" % (kept.count(marker), full.count(marker)))
PY
    fail "surface table on a full disk: not whole records of the full run's"
fi

finish
