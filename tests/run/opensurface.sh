# An open face lets a closed box of plasma drain: the box's electrons effuse through the open
# part f A of one face at the one-sided thermal flux n sqrt(kT / (2 pi m)) per unit area, so the
# number in the box falls as exp(-f A sqrt(kT / (2 pi m)) t / V) while it stays well mixed.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# Electrons of 1 eV (sqrt(kT / (2 pi m)) = 1.673e5 m/s) in the cube of 1 cm (A = 1e-4 m^2,
# V = 1e-6 m^3), thin enough (1e10 m^-3) that their own field does not move them. They cross the
# cube in some 25 ns, far quicker than the box drains, so the box stays well mixed. The number is
# compared between the first and the tenth step of 10 ns. The elements along the walls hold some
# tenth to a fifth less than the box's mean density in these runs, whether a face is open or not,
# so the drain is allowed to run up to 30 % slower than the mean density would make it; a loss
# taken per element instead of per unit volume drains nothing at all.
steps=10
while IFS='|' read -r kind fraction; do
  label="$kind, open fraction $fraction"
  plasma_cube 4 1e-8
  "$PLEXA_BOXMESH" --kind "$kind" --cells 4 4 4 --size 0.01 0.01 0.01 --out . > /dev/null ||
    fail "$label: the mesh could not be written"
  sed -i "s/^Intervals = .*/Intervals = $steps/" charge.call
  electron_plasma 10000 1e10 1
  printf 'Import Fluid Rates = True\nPIC_Fixed_DT = 1e-8\nPIC_Open_Surface 1 = 1 %s\n' \
    "$fraction" >> charge.call
  run_plexa < /dev/null
  status=$?
  ((status == 0)) || {
    fail "$label: the run exited with status $status"
    continue
  }
  ratio=$(awk '/^By Particles: / { n[++k] = $7 } END { if (k >= 2) print n[k] / n[1] }' charge.out)
  drained=$(awk -v r="$ratio" 'BEGIN { if (r != "") print 1 - r }')
  expected=$(awk -v f="$fraction" -v s="$steps" \
    'BEGIN { print 1 - exp(-f * 1e-4 * 1.6733e5 * (s - 1) * 1e-8 / 1e-6) }')
  awk -v d="$drained" -v e="$expected" 'BEGIN { exit !(d != "" && d >= 0.7 * e && d <= 1.05 * e) }' ||
    fail "$label: the box lost '$drained' of its electrons in 9 steps, not about $expected"
done << 'CASES'
tet|0.02
hex|0.01
prism|0.02
CASES

finish
