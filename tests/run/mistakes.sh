# What a user meets on a mistake in the decks: the run ends with the failure banner on standard
# output, one message on standard error that names the file, the line and what to do, and the
# place of the full log; a slip that runs on (a line that holds no key, a particle step far longer
# than the plasma allows) is named on standard error and in charge.out, and the run goes on as
# asked.
source "$(dirname "$0")/lib.sh"
procs=$1

slab_case() {
  enter_new_case
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} .
  sed -i 's/^Intervals = .*/Intervals = 1/' charge.call
}

# refused WHAT CAUSE [BANNER]: the run in the current directory is refused with the banner on
# standard output and, on standard error, CAUSE as the one message besides the warnings, followed
# by where the log is.
refused() {
  run_plexa && fail "$1: status 0"
  expect_line stdout.txt "${3:-femCharge Files Quality Checks Failed}"
  local messages
  messages=$(grep -v "^Warning: " stderr.txt)
  [[ $messages == "$2"$'\n'"The full log is $PWD/charge.out" ]] ||
    fail "$1: standard error holds '$messages'"
}

# A misspelled "Boundary" line: the boundary without a line is named, with the line that took its
# place and the misspelled line, which is also named on its own as a line that holds no key.
slab_case
sed -i 's/^Boundary 5 = 0$/Boundry 5 = 0/' charge.call
line=$(grep -n "^Boundry 5" charge.call | cut -d: -f1)
refused "a misspelled boundary" "charge.call has no \"Boundary 5\" line: charge.bnd references \
boundaries 1 to 6, and charge.call has 5 \"Boundary\" lines, the k-th of them Boundary k. Add the \
line \"Boundary 5 = <condition>\"; charge.call line $((line + 1)) writes \"Boundary 6\" and is \
Boundary 5; charge.call line $line \"Boundry 5 = 0\" holds no key and is ignored"
expect_line stderr.txt "Warning: charge.call line $line holds no key and is ignored: Boundry 5 = 0"
expect_line charge.out "Warning: charge.call line $line holds no key and is ignored: Boundry 5 = 0"

# A missing node file: the reading stops there, with its name; no line for every boundary face.
slab_case
rm charge.pts
refused "a missing charge.pts" "Error opening charge.pts in $PWD: the mesh files charge.pts, \
charge.elmt and charge.bnd must be in the working directory (tools/msh2charge.py writes them from \
a Gmsh mesh)"
grep -q "code 5b\|charge.elmt not read" charge.out && fail "charge.out reads on past charge.pts"

# A missing surface-charging file: named with where it was looked for and what the run reads,
# under the surface-charging banner.
enter_new_case
cp "$source_dir/examples/satellite/"*.dat .
rm mesh.dat
refused "a missing mesh.dat" "Error opening mesh.dat in $PWD: surface charging reads \
environments.dat, nodes.dat, mesh.dat, materials_defined.dat and elements_materials.dat from the \
working directory (examples/satellite holds a case to start from)" \
  "Surface Charging Files Quality Checks Failed"

# The satellite's surface turned inside out (two corners of every element swapped), as a surface
# taken from the space around a craft faces: it encloses -1 m^3 seen from its normals, and a run
# would charge it with every element dark. Refused with the first line of the closed surface.
enter_new_case
cp "$source_dir/examples/satellite/"*.dat .
awk 'FNR > 3 && NF >= 9 { t = $8; $8 = $9; $9 = t } { print }' mesh.dat > turned.dat
mv turned.dat mesh.dat
refused "an inward-facing surface" "mesh.dat line 4: the closed surface of 156 elements beginning \
on this line faces into the vehicle (its normals enclose -1 m^3): the corners of every element \
must turn anticlockwise seen from outside. Swap two corner nodes of each of its elements, or write \
the surface again with tools/msh2charge.py --surface" "Surface Charging Files Quality Checks Failed"

# FEMSOLVER charges the surface through two volumes of the field solver's mesh: the satellite's
# mesh has one, the space around the craft, and no second (volume 2) to be the vacuum: refused with
# what to do, before the layers are built into the mesh files.
enter_new_case
cp "$source_dir/examples/fieldsatellite/"{*.dat,charge.*} .
printf 'x\nFEMSOLVER\nGround 1 Vacuum 2 Layers 2\n' >> globalSim.dat
refused "FEMSOLVER" "globalSim.dat line 8, the values after FEMSOLVER (\"Ground G Vacuum V Layers \
L\"): the vacuum volume 2 holds no element of charge.elmt. FEMSOLVER charges the surface through two volumes of charge.elmt: Vacuum, the space \
next to the Surf_I_Charge boundaries, which takes the surface currents, and Ground, the craft's \
meshed structure, which takes the conductors' current; give their numbers, or remove FEMSOLVER and \
the three values after it to have surface charging solve the surface itself" \
  "Surface Charging Files Quality Checks Failed"
cmp -s charge.pts "$source_dir/examples/fieldsatellite/charge.pts" ||
  fail "FEMSOLVER: charge.pts was rewritten"

# FEMSOLVER's values written on its own line, as "FEMSOLVER followed by Ground G Vacuum V Layers L"
# may read: their digits would select a nearest-neighbour order while the values were looked for
# on the next line. Refused with where they go.
enter_new_case
cp "$source_dir/examples/fieldsatellite/"{*.dat,charge.*} .
printf 'x\nFEMSOLVER Ground 1 Vacuum 2 Layers 2\n' >> globalSim.dat
refused "FEMSOLVER values on line 7" "globalSim.dat line 7: \"FEMSOLVER Ground 1 Vacuum 2 Layers 2\": \
the values of FEMSOLVER go on line 8, the line after it: \"Ground G Vacuum V Layers L\" (G and V \
the volume numbers of the craft's structure and of the space around it, L the layer count)" \
  "globalSim.dat Check Failed"

# FEMSOLVER's one ground volume is the whole craft's structure: elements on a second chassis would
# be charged as the first's while showing nothing. Refused with the chassis named.
enter_new_case
mesh="$source_dir/tests/run/data/spheres/ball_prism_split.msh"
{ python3 "$source_dir/tools/msh2charge.py" "$mesh" . &&
  python3 "$source_dir/tools/msh2charge.py" "$mesh" . --surface Aluminium Aluminium -; } \
  > convert.txt 2>&1 || fail "two chassis: the converter failed: $(cat convert.txt)"
# The lower half on chassis 2.
awk -v n="$(grep -c . elements_chassis.dat)" '{ print $1, (NR > n / 2 ? 2 : 1) }' \
  elements_chassis.dat > chassis.dat && mv chassis.dat elements_chassis.dat
printf 'FEM TRUE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nFEMSOLVER\n' \
  > globalSim.dat
printf 'Ground 1 Vacuum 2 Layers 2\n' >> globalSim.dat
printf '%s\n' 'Intervals = SurfaceSync' 'Source 1 = Analytic 0' 'Body 1 = 1 2' 'Body 2 = 1 1' \
  'Material 1 = 1 0 0 0 0' 'Material 2 = 1 1e-6 0 0 0' 'Boundary 1 = Surf_I_Charge' \
  'Boundary 2 = Surf_I_Charge' 'Boundary 3 = 0' > charge.call
printf 'Limits\nStability 3\nx\nx\n' > chargeLimit.dat
cp "$source_dir/examples/satellite/"{environments.dat,materials_defined.dat} .
printf 'a = 1\nb = 1\nN = 2\nT = 2\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
refused "FEMSOLVER on two chassis" "elements_chassis.dat puts the surface elements on 2 chassis \
(1, 2), but FEMSOLVER (globalSim.dat line 7) charges one: its ground volume is the whole craft's \
structure. Put every element on chassis 1, or remove FEMSOLVER and the line of values after it to \
have surface charging solve the chassis itself" "Surface Charging Files Quality Checks Failed"

# A refused value: the value, its line and the line's text.
slab_case
sed -i 's/^Sizes = .*/Sizes = 1O/' charge.call
refused "a value that is not a number" 'charge.call line 2: "1O" is not a number: Sizes = 1O' \
  "charge.call Schedule Check Failed"

# A misspelled key runs at the default, named once; the run goes on.
slab_case
echo "Tolerence = 1e-10" >> charge.call
line=$(wc -l < charge.call)
run_plexa || fail "a line that holds no key stopped the run"
for f in stderr.txt charge.out; do
  expect_line $f "Warning: charge.call line $line holds no key and is ignored: Tolerence = 1e-10"
done
[[ $(grep -c "holds no key" stderr.txt) == 1 ]] || fail "the ignored line is not named once"

# Particle steps beyond the plasma's: the Gmsh box of 2 eV electrons, whose fastest cross its
# smallest spacing in about 4.7e-9 s, at most 4 particle steps an outer step. The first interval's
# steps of 6e-9 s are a little beyond, as the cap often makes them: no warning. The second
# interval's steps of 1.5e-8 s are far beyond: the warning gives the step taken, the one the plasma
# allows (the limit the update logs for the environment) and their ratio, once for its two steps.
enter_new_case
cp "$source_dir"/tests/run/data/gmshbox/charge.{pts,elmt,bnd} .
printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
  > globalSim.dat
{
  printf 'Intervals = 1 2\nSizes = 2.4e-8 6e-8\nOutput = 1 1\nPIC_Max_Iterations = 4\n'
  for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
  printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\nPIC_Body 1 = Reflect 1 0\n'
} > charge.call
printf '%s\n' 'PIC Grid 20 20 20' 'Environments 1 10000 0 0 0 0' 'Maxwellian electrons' \
  'Density 1e6' 'Temperature 2' 'Species 1' > environmentsP.dat
run_plexa || fail "the particle run with long steps stopped"
warning=$(grep '^Warning: charge.call line 2 ("Sizes"): an outer step of 6e-08 s runs in at most 4 particle steps' stderr.txt)
[[ -n $warning ]] || fail "no warning of the long particle steps on standard error: $(cat stderr.txt)"
expect_line charge.out "$warning"
[[ $(grep -c '("Sizes")' charge.out) == 1 ]] || fail "the long-step warning is not given once"
# "... of STEP s, RATIO times the ALLOWED s the plasma allows": ALLOWED is the limit logged last
# before the warning, and RATIO is STEP / ALLOWED.
read -r step ratio allowed < <(sed -E 's/.* of ([^ ]+) s, ([^ ]+) times the ([^ ]+) s the plasma.*/\1 \2 \3/' <<< "$warning")
logged=$(awk '$1 == "Environment:" { l = $3 } /^Warning: charge.call line 2 \("Sizes"\)/ { print l; exit }' charge.out)
awk -v s="$step" -v r="$ratio" -v a="$allowed" -v l="$logged" 'BEGIN {
  ok = s == 1.5e-8 && a > 0 && (a - l) / l < 0.01 && (l - a) / l < 0.01 && r > 2;
  q = s / a / r; exit !(ok && q > 0.99 && q < 1.01) }' ||
  fail "the warning's figures $step $ratio $allowed disagree with the logged limit $logged"
finish
