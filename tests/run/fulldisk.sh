# Whole runs on a disk that fills. The HDF5 result files are written by plexa-fulldisk
# ($PLEXA_FULLDISK), whose HDF5 file driver refuses, as a full disk does, every write past
# PLEXA_H5_DISK_BYTES bytes of a file: the solution file femCHARGE_results.h5 ("SOLN_BIN"), the
# shared CHARGE_results.h5 ("HDF5 =") and the per-process femCHARGE_results<rank>.h5
# ("HDF5Parallel ="). The run must stop with a non-zero status and a message naming the file, and
# every record left in the file must be one the disk took whole: equal to the same record of a run
# with room enough. A record of the shared and per-process files is a row of each of its datasets;
# the disk fills in the middle of one, and the file must keep it in none of them (every dataset
# holds the same number of rows, "/Times/Time" too). The fluid model's records are tested the same
# way: those of the fluid (with "/Times/FCTime") and those of its cycles, each of all the gases.
# The same runs are also killed (SIGKILL, through $PLEXA_FULLDISK's PLEXA_H5_KILL_BYTES) as the
# file passes those sizes, in the middle of a record: the record's clock ("/Times/Time",
# "/Times/FCTime") must then never be longer than a dataset of its records, and every record the
# clock counts must be whole and the full run's.
# The step reports (simple_plot_*.dat, charge_tracking.dat) are written to /dev/full, which takes
# nothing.
# Called as fulldisk.sh <plexa> <mpiexec> <source> <procs>.
source "$(dirname "$0")/lib.sh"
procs=$1
fulldisk=${PLEXA_FULLDISK:?plexa-fulldisk is not set}
reader=/usr/bin/python3
"$reader" -c "import h5py" 2> /dev/null || {
  echo "h5py is missing for $reader"
  exit 1
}
steps=12

# disk_case GLOBALSIM_FLAG [LINE...]: the box with 10 V on one face, $steps steps (or
# $case_steps) with a record each, the lines given added to charge.call.
disk_case() {
  enter_new_case
  box_mesh
  printf 'FEM TRUE %s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' "$1" \
    > globalSim.dat
  shift
  printf 'Intervals = %d\nSizes = 1e-9\nOutput = 1\n' "${case_steps:-$steps}" > charge.call
  box_deck
  sed -i 's/^Boundary 2 = 0$/Boundary 2 = 10/' charge.call
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
}

# fluid_case GLOBALSIM_FLAG [LINE...]: the box with two gases at rest, $steps fluid steps (or
# $case_steps) with a fluid and a cycle record each, the lines given added to charge.call.
fluid_case() {
  enter_new_case
  box_mesh
  fluid_global_sim "$1"
  shift
  two_gas_fluid_deck
  sed -i "s/^FluidInter = .*/FluidInter = ${case_steps:-$steps}/" charge.call
  printf 'Fluid Cycles = True\nFluid Cycle Time = 1200\n' >> charge.call
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
}

# run_on_disk BYTES: plexa-fulldisk with HDF5 files of at most BYTES bytes (empty: no limit; or
# "NAME=BYTES,..." by file); its status in $status.
run_on_disk() {
  PLEXA_H5_DISK_BYTES=$1 PLEXA_H5_WRITE_LOG=$PWD/writes.txt "$mpiexec" -n "$procs" "$fulldisk" \
    > stdout.txt 2> stderr.txt
  status=$?
}

# reached FILE [DIR]: how far the writes to FILE reached in the last run in DIR (the current
# directory): the size of its data (the file ends in a hole of room ahead, which takes no disk).
reached() {
  awk -v f="$1" '$1 == f && $3 > n { n = $3 } END { print n + 0 }' "${2:-.}/writes.txt"
}

# same_records FILE REFERENCE KEPT GROUP...: FILE opens (per-process files as their single-writer
# readers open them) and every record it holds is the record of the same index in REFERENCE; each
# GROUP is "/" for the solution file's "TimeStep_" datasets or a group of per-node histories
# ("GROUP:CLOCK" with the dataset of its record times), whose datasets must all hold the same
# number of records: KEPT ("GROUP=COUNT": COUNT), fewer than the run's. The count kept is printed.
same_records() {
  # A reader that does not end on a broken file fails too.
  timeout 60 "$reader" - "$@" << 'PY' || fail "$1: a record is not the one the full run wrote"
import sys
import h5py
import numpy
path, reference = sys.argv[1:3]
kept_default = int(sys.argv[3])
def open_file(p):
    swmr = "results0" in p or "results1" in p or "results2" in p
    return h5py.File(p, "r", libver="latest", swmr=True) if swmr else h5py.File(p, "r")
def records(f, group, clock):
    found = {}
    if group == "/":
        for name in f:
            if name.startswith("TimeStep_"):
                found[name] = f[name][()]
    else:
        def visit(name, item):
            if isinstance(item, h5py.Dataset) and not name.endswith("Flag"):
                found[name] = item[()]
        f[group].visititems(visit)
        if clock:
            found[clock] = f[clock][()]
    return found
def check(f, r, spec):
    spec, _, count = spec.partition("=")
    want = int(count) if count else kept_default
    group, _, clock = spec.partition(":")
    kept, full = records(f, group, clock), records(r, group, clock)
    if group == "/":
        counts = [len(kept)]
        bad = [n for n in kept if n not in full or not numpy.array_equal(kept[n], full[n])]
        total = len(full)
    else:
        counts = [v.shape[0] for v in kept.values()]
        bad = [n for n, v in kept.items()
               if n not in full or not numpy.array_equal(v, full[n][:v.shape[0]])]
        total = min(v.shape[0] for v in full.values())
    if bad:
        print(path, "records that differ from the full run's:", sorted(bad)[:5], file=sys.stderr)
        sys.exit(1)
    if not counts or min(counts) != want or max(counts) != want or want >= total:
        detail = counts if group == "/" else {n: v.shape[0] for n, v in kept.items()}
        print(path, group, "keeps", detail, "records of", total, "where", want, "were wanted",
              file=sys.stderr)
        sys.exit(1)
    print(path, group, "keeps", counts[0], "records of", total)
with open_file(path) as f, open_file(reference) as r:
    for spec in sys.argv[4:]:
        check(f, r, spec)
PY
}

# clock_counts_whole FILE REFERENCE GROUP:CLOCK...: FILE opens (per-process files as their
# single-writer readers open them); every dataset of each GROUP holds at least the records its
# CLOCK counts, and those records and the clock's times are the ones of REFERENCE.
clock_counts_whole() {
  timeout 60 "$reader" - "$@" << 'PY' || fail "$1: the clock counts a record that is not whole"
import sys
import h5py
import numpy
path, reference = sys.argv[1:3]
def open_file(p):
    swmr = "results0" in p or "results1" in p or "results2" in p
    return h5py.File(p, "r", libver="latest", swmr=True) if swmr else h5py.File(p, "r")
with open_file(path) as f, open_file(reference) as r:
    for spec in sys.argv[3:]:
        group, _, clock = spec.partition(":")
        if not clock or clock not in f:
            continue
        n = f[clock].shape[0]
        bad = [] if numpy.array_equal(f[clock][()], r[clock][:n]) else [clock]
        def visit(name, item):
            if isinstance(item, h5py.Dataset) and not name.endswith("Flag"):
                full = r[group + "/" + name]
                if item.shape[0] < n or not numpy.array_equal(item[:n], full[:n]):
                    bad.append("%s/%s (%d records)" % (group, name, item.shape[0]))
        if group in f:
            f[group].visititems(visit)
        elif n > 0:
            bad.append(group + " is missing")
        if bad:
            print(path, clock, "counts", n, "records; not whole in:", bad[:5], file=sys.stderr)
            sys.exit(1)
        print(path, clock, "counts", n, "whole records")
PY
}

# Each writer: the case, its setting, the files it writes (<rank> for one per process), where in
# step 7 the disk fills (in quarters of the step's growth) and the groups of its records (with
# their clocks). A fluid step writes its cycle record, then its fluid record: the disk fills in
# the one or the other.
fluid="/fluidCHARGE_results:/Times/FCTime /cycleCHARGE_results"
late="/fluidCHARGE_results:/Times/FCTime /cycleCHARGE_results=7"
cases=(
  "disk_case|SOLN_BIN||femCHARGE_results.h5|2|/"
  "disk_case||HDF5 = 1|CHARGE_results.h5|2|/femCHARGE_results:/Times/Time"
  "disk_case||HDF5Parallel = 1|femCHARGE_results<rank>.h5|2|/femCHARGE_results:/Times/Time"
  "fluid_case||HDF5 = 1|CHARGE_results.h5|2|$fluid"
  "fluid_case||HDF5 = 1|CHARGE_results.h5|3|$late"
  "fluid_case||HDF5Parallel = 1|femCHARGE_results<rank>.h5|2|$fluid"
  "fluid_case||HDF5Parallel = 1|femCHARGE_results<rank>.h5|3|$late"
)
# Every file's disk fills within its step 7: its size after 6 steps (a run of 6 steps) and the
# given quarters of the growth of a step between step 6 and the last.
kept=6
for c in "${cases[@]}"; do
  IFS='|' read -r deck flag line pattern quarters groups <<< "$c"
  files=()
  if [[ $pattern == *"<rank>"* ]]; then
    for ((rank = 0; rank < procs; rank++)); do files+=("${pattern/<rank>/$rank}"); done
  else
    files=("$pattern")
  fi
  $deck "$flag" ${line:+"$line"}
  reference=$dir
  run_on_disk ""
  ((status == 0)) || fail "$pattern: the run with room enough exited with status $status"
  case_steps=$kept $deck "$flag" ${line:+"$line"}
  run_on_disk ""
  disks=
  for f in "${files[@]}"; do
    before=$(reached "$f") after=$(reached "$f" "$reference")
    disks+="${disks:+,}$f=$((before + quarters * (after - before) / (4 * (steps - kept))))"
  done
  $deck "$flag" ${line:+"$line"}
  run_on_disk "$disks"
  ((status != 0)) || fail "$pattern: a full disk ended the run with status 0"
  ! grep -qE "AddressSanitizer|Caught signal|Segmentation fault" stderr.txt \
    || fail "$pattern: the run on a full disk crashed"
  for f in "${files[@]}"; do
    expect_text stderr.txt "Error writing result file $f"
    # Another process's failure reaches the root's log too.
    expect_text charge.out "Error writing result file $f"
    same_records "$f" "$reference/$f" "$kept" $groups
  done
  # The run (the fluid's cycles too) stops after the step whose record failed.
  updates=$(grep -cxF "***** Simulation Update ******" charge.out)
  ((updates < steps)) || fail "$pattern: the run went on to its end after the disk was full"
  # Killed where the disk filled: the clock counts whole records only.
  [[ $groups == *:* && $quarters == 2 ]] || continue
  $deck "$flag" ${line:+"$line"}
  PLEXA_H5_KILL_BYTES=$disks "$mpiexec" -n "$procs" "$fulldisk" > stdout.txt 2> stderr.txt
  status=$?
  ((status != 0)) || fail "$pattern: the run to be killed ran to its end"
  for f in "${files[@]}"; do
    [[ -f $f ]] && clock_counts_whole "$f" "$reference/$f" $groups
  done
done

# The step reports and the text results of every model: every line is appended and checked.
# Written to /dev/full, they stop the run; the plot tables of a step are written together. One
# case a line: the case, then the files made links to /dev/full.
pic_text_case() { # electrons in the box; the particle model's text results
  enter_new_case
  box_mesh
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  printf 'Intervals = 2\nSizes = 1e-9\nOutput = 1\n' > charge.call
  box_deck
  printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 1 1000 0 0 0 0' 'Maxwellian electrons' \
    'Density 1e6' 'Temperature 2' 'Species 1' > environmentsP.dat
}
surface_case() { # surface charging alone: a floating aluminium cube with a Kapton top, 3 steps
  enter_new_case
  printf 'FEM FALSE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' \
    > globalSim.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  printf 'a = 1\nb = 1\nN = 3\nT = 3\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits\nStability 3\n' > chargeLimit.dat
  unit_cube_surface
}
surface_elmer_case() { # the same in the ElmerPost layout: the node time series and averages too
  surface_case
  sed -i '1s/$/ ELMER_OUT/' globalSim.dat
}
# One case a line: the case, then the files made links to /dev/full. The dated history file of
# surface charging is named after the build: it is the one the run before it made. A failure is
# reported once; a surface-charging run stops after the step whose table failed.
report_cases=(
  "disk_case '' 'FEMChargeTracking = True'|simple_plot_fem.dat simple_plot_ez.dat"
  "disk_case '' 'FEMChargeTracking = True'|charge_tracking.dat"
  "pic_text_case|picCHARGE_results.dat simple_plot_pic_dens.dat simple_plot_pic_temp.dat"
  "fluid_case ''|fluid0CHARGE_results.dat simple_plot_fluid.dat"
  "surface_case|simple_plot.dat"
  "surface_case|HISTORY"
  "surface_elmer_case|plexaSURF_results_v2.dat"
  "surface_elmer_case|average.dat"
)
for entry in "${report_cases[@]}"; do
  IFS='|' read -r make reports <<< "$entry"
  if [[ $reports == HISTORY ]]; then
    reports=$(ls | grep -E '^[A-Z][a-z]{2}_.*[0-9]{2}_[0-9]{2}_[0-9]{2}[.]dat$' | head -n 1)
    [[ -n $reports ]] || { fail "the surface-charging run made no dated history file"; continue; }
  fi
  eval "$make"
  for report in $reports; do ln -s /dev/full "$report"; done
  run_plexa
  status=$?
  ((status != 0)) || fail "$reports on a full disk: status 0"
  for report in $reports; do
    expect_text stderr.txt "Error writing result file $report"
    expect_text charge.out "Error writing result file $report"
    # Once: later records of the file are not tried again.
    (($(grep -c "Error writing result file $report" stderr.txt) == 1)) ||
      fail "$report on a full disk: the failure is reported more than once"
  done
  # The run stops at the end of the step whose record failed: the surface's table has its one
  # record.
  if [[ $make == surface_elmer_case ]]; then
    (($(grep -c "^Current time: " plexaSURF_results.dat) == 1)) ||
      fail "$reports on a full disk: the surface run went on after its table failed"
  fi
done

finish
