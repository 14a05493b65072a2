# The result files of a fluid run on a small box: the fluid and cycle tables, the plot and
# conservation tables, the same records in the shared HDF5 file ("HDF5 =") and in the per-process
# files ("HDF5Parallel ="), and the ElmerPost layout ("ELMER_OUT").
source "$(dirname "$0")/lib.sh"
procs=$1

# h5py comes with Debian's own Python.
python=/usr/bin/python3

# Two gases at rest in a closed box, hydrogen atoms (component 1) and argon atoms (component 2),
# as a "Fluid_Source" of the box's volume (so with charge-density columns), walls that hold
# nothing; two fluid cycles of 1200 s, each closing an averaging window and writing a record.
# Extra charge.call lines are the arguments.
fluid_case() {
  box_mesh
  two_gas_fluid_deck
  cat >> charge.call << 'DECK'
Fluid Cycles = True
Fluid Cycle Time = 1200
FluidTrackConserved = True
DECK
  for c in 1 2; do
    for b in 1 2 3 4 5 6; do printf '%s Density %s = Null\n%s Temperature %s = Null\n' $c $b $c $b; done
  done >> charge.call
  for line in "$@"; do printf '%s\n' "$line" >> charge.call; done
  run_plexa
  local status=$?
  ((status == 0)) || fail "a fluid run with '$*' exited with status $status"
  expect_line charge.out "FEM Solver Exiting Correctly"
}

count_lines() { # count_lines FILE PATTERN: the lines of FILE that match the extended PATTERN
  grep -cE -- "$2" "$1" 2> /dev/null
}

# The tables.
enter_new_case
fluid_global_sim
fluid_case
tables=$dir
for c in 0 1; do
  [[ $(count_lines fluid${c}CHARGE_results.dat '^\*\*\*\*\* Simulation Update') == 2 ]] \
    || fail "fluid${c}CHARGE_results.dat has not two records"
  [[ $(count_lines fluid${c}CHARGE_results.dat '^[0-9]+ ') == 54 ]] \
    || fail "fluid${c}CHARGE_results.dat has not 27 rows per record"
done
expect_line fluid0CHARGE_results.dat "Current time: 1.200000000000e+03"
expect_line fluid0CHARGE_results.dat "Current time: 2.400000000000e+03"
heading="Node      x-location     y-location     z-location     Temperature    Density        "
columns="MassRate       HeatRate       Vx             Vy             Vz             "
expect_line cycle0CHARGE_results.dat \
  "${heading}${columns}Potential      EDensity       ETemp          "
columns="MassRate       HeatRate       ChgDens        Vx             Vy             Vz             "
expect_line fluid1CHARGE_results.dat "${heading}${columns}"
[[ $(count_lines cycle1CHARGE_results.dat '^Current time') == 2 ]] \
  || fail "cycle1CHARGE_results.dat has not two window records"
# One plot row per cycle: the clock and three temperatures (densities) per component.
for f in simple_plot_fluid.dat simple_plot_density.dat; do
  [[ $(wc -l < $f) == 2 ]] || fail "$f has not two rows"
  [[ $(awk 'NF != 7' $f | wc -l) == 0 ]] || fail "$f has rows of other than 7 values"
done
# A closed box at rest: no boundary term, the total stays the first row's (to rounding); the
# momentum stays 0, which the table compares with 1e-12 kg m/s.
for f in conserved_mass.dat conserved_energy.dat conserved_momentumx.dat; do
  [[ $(wc -l < $f) == 3 ]] || fail "$f has not a title and two rows"
  awk 'function abs(x) { return x < 0 ? -x : x }
       NR == 2 { first = $3 }
       NR > 1 && ($2 != 0 || abs($3 - first) > 1e-3 * abs(first)) { bad = 1 }
       NR > 1 && FILENAME !~ /momentum/ && abs($4) > 1e-9 { bad = 1 }
       END { exit bad }' $f || fail "$f: the box at rest changed its total"
done
mass=$(awk 'NR == 2 { print $1 }' conserved_mass.dat)
# 1.6726e-15 + 6.6335e-14 kg/m^3 over the box.
volume=$(awk 'NR == 2 { printf "%.4e", $1 / (1.6726e-15 + 6.6335e-14) }' conserved_mass.dat)
[[ $volume == "1.0000e+00" ]] || fail "the bulk mass $mass is not the box's (volume $volume)"
# Both gases at 11604.5 K: the mass-weighted temperature over 1 m^3.
awk 'NR == 2 { d = $1 - 11604.5; exit !(d < 1 && d > -1) }' conserved_energy.dat \
  || fail "the temperature inventory is not 11604.5 K m^3"

# The shared HDF5 file: the same records as groups of node tables, read back as the tables print.
enter_new_case
fluid_global_sim
fluid_case "HDF5 = 4"
[[ -e fluid0CHARGE_results.dat ]] && fail "fluid0CHARGE_results.dat made with the shared HDF5 file"
h5dump -d /fluidCHARGE_results/Flag CHARGE_results.h5 | grep -qE '^ *\(0\): 0$' \
  || fail "/fluidCHARGE_results/Flag is not 0"
h5dump -H -d /fluidCHARGE_results/Fluid1/Vx CHARGE_results.h5 \
  | grep -qF 'DATASPACE  SIMPLE { ( 2, 27 ) / ( H5S_UNLIMITED, 27 ) }' \
  || fail "/fluidCHARGE_results/Fluid1/Vx is not {2, 27}"
h5dump -d /Times/FCTime CHARGE_results.h5 | grep -qF '(0): 1200, 2400' \
  || fail "/Times/FCTime does not hold the two fluid clocks"
for group in Cycle0:10 Cycle1:7; do
  n=$(h5dump -H -g "/cycleCHARGE_results/${group%:*}" CHARGE_results.h5 | grep -c 'DATASET "')
  [[ $n == "${group#*:}" ]] || fail "${group%:*} holds $n tables instead of ${group#*:}"
done
"$python" - "$tables/fluid1CHARGE_results.dat" CHARGE_results.h5 << 'PY' \
  || fail "the tables of CHARGE_results.h5 differ from the text records"
import re, sys
import h5py
labels = ["Temperature", "Density", "MassRate", "HeatRate", "ChgDens", "Vx", "Vy", "Vz"]
rows = [line.split() for line in open(sys.argv[1]) if re.match(r"^[0-9]+ ", line)]
with h5py.File(sys.argv[2], "r") as f:
    group = f["/fluidCHARGE_results/Fluid1"]
    for k, label in enumerate(labels):
        table = group[label][()]
        text = [row[4 + k] for row in rows]
        h5 = ["%.6e" % v for v in table.reshape(-1)]
        if table.shape != (2, 27) or h5 != text:
            sys.exit(label + " differs")
PY

# One file per process: tables as wide as the process's nodes, no Flag, the clock of its own.
if ((procs >= 2)); then
  enter_new_case
  fluid_global_sim
  fluid_case "HDF5Parallel = 0"
  [[ -e CHARGE_results.h5 ]] && fail "CHARGE_results.h5 made with per-process files"
  for ((rank = 0; rank < procs; rank++)); do
    file=femCHARGE_results$rank.h5
    h5dump -H "$file" | grep -qF 'DATASET "Flag"' && fail "$file has a Flag dataset"
    h5dump -d /Times/FCTime "$file" | grep -qF '(0): 1200, 2400' || fail "$file: no fluid clock"
    h5dump -H -d /fluidCHARGE_results/Fluid0/Density "$file" \
      | grep -qE "SIMPLE \{ \( 2, [0-9]+ \)" || fail "$file: Fluid0/Density has not two rows"
  done
fi

# ElmerPost: the mesh header, then "#time" records numbered per output step.
enter_new_case
fluid_global_sim ELMER_OUT
fluid_case
read -r -a counts < fluid0CHARGE_results.dat
line1="27 32 8 2 scalar: Temp scalar: Density scalar: Charge scalar: MassRate scalar: HeatRate"
line1+=" vector: Velocity"
[[ "${counts[*]}" == "$line1" ]] || fail "fluid0CHARGE_results.dat starts with '${counts[*]}'"
expect_line fluid1CHARGE_results.dat "#time      2     2  2.400000000e+03"
expect_line cycle0CHARGE_results.dat "#time      1     1  1.200000000e+03"
[[ $(count_lines fluid0CHARGE_results.dat '^w1   808') == 8 ]] || fail "not eight hexahedra"
[[ $(count_lines fluid0CHARGE_results.dat '^bound[1-6]   404') == 24 ]] \
  || fail "not 24 boundary quadrilaterals"

finish
