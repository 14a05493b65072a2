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

# Impossible input, each row one mistake on the example it belongs to, on two processes: the run
# ends non-zero with the failure banner, the cause (file, line, value, what to do) on standard
# error, and keeps the results of the sound run before it byte for byte. FILE|LINE|TEXT|CAUSE:
# line LINE of FILE becomes TEXT ("+" appends TEXT to FILE); CAUSE is the message that must open
# standard error (a row whose CAUSE ends in "..." gives only its start).
if ((procs == 2)); then
  # satellite_case [N]: examples/satellite, its schedule cut to N steps (default 10) over N * 10 s.
  satellite_case() {
    enter_new_case
    cp "$source_dir/examples/satellite/"*.dat .
    sed -i "s/^N = .*/N = ${1:-10}/; s/^T = .*/T = $((${1:-10} * 10))/" timeSteps.dat
  }
  # change_line FILE LINE TEXT
  change_line() {
    if [[ $2 == + ]]; then
      printf '%s\n' "$3" >> "$1"
    else
      awk -v n="$2" -v text="$3" 'FNR == n { print text; next } { print }' "$1" > "$1.new" &&
        mv "$1.new" "$1"
    fi
  }
  # refused_rows BANNER SOUND ROW...: SOUND a directory of a sound run whose results each row's
  # re-run must keep.
  refused_rows() {
    local banner=$1 sound=$2 entry file number text cause first
    shift 2
    for entry in "$@"; do
      IFS='|' read -r file number text cause <<< "$entry"
      # Beside the sound run's directory, which is copied whole.
      cd "$sound/.." && enter_new_case
      cp -a "$sound"/. .
      result_checksums "$file" kept.md5 changed.txt > kept.md5
      change_line "$file" "$number" "$text"
      run_plexa && { fail "$file line $number '$text': status 0"; continue; }
      expect_line stdout.txt "$banner"
      first=$(grep -v "^Warning: " stderr.txt | head -n 1)
      if [[ $cause == *... ]]; then
        [[ $first == "${cause%...}"* ]] || fail "$file line $number '$text': standard error opens with '$first'"
      else
        [[ $first == "$cause" ]] || fail "$file line $number '$text': standard error opens with '$first'"
      fi
      grep -qxF "The full log is $PWD/charge.out" stderr.txt ||
        fail "$file line $number '$text': standard error does not point to the log"
      md5sum -c --quiet kept.md5 > changed.txt 2>&1 ||
        fail "$file line $number '$text': the results of the run before changed: $(tr '\n' ' ' < changed.txt)"
    done
  }

  # The satellite, surface charging alone: its plasma (an electron temperature of 0, multipliers
  # of 0 or below, kappa at or below 3/2 make every current a NaN), its materials (a permittivity
  # below 1, a photoemission below 0, a secondary yield that cannot be used), and its schedule (a
  # schedule of no step, an intensity below 0).
  declare -A results
  satellite_case
  run_plexa || fail "the sound satellite: status $? ($(head -c 300 stderr.txt))"
  expect_line charge.out "Surface Charging Exiting Correctly"
  grep -q "Error opening charge.call" charge.out && fail "the surface-only log misses charge.call"
  sound=$PWD
  kapton='materials_defined.dat line 3: value 1 of material "Kapton", the relative permittivity'
  satellite_rows=(
    'environments.dat|5|Temperature 0|environments.dat line 5: the temperature 0 must be above 0: the collected currents divide by it'
    'environments.dat|10|Species 2 0 1 0|environments.dat line 10: the mass multiplier 0 must be above 0 (the particle mass in electron or proton masses)'
    'environments.dat|10|Species 2 0 1 -1|environments.dat line 10: the mass multiplier -1 must be above 0 (the particle mass in electron or proton masses)'
    'environments.dat|10|Species 2 0 -1 1|environments.dat line 10: the charge multiplier -1 must be above 0 (the particle charge in elementary charges)'
    'environments.dat|6|Species 1 1 1 1|environments.dat line 6: the kappa 1 is out of range: a kappa distribution needs kappa above 3/2 (0 for a Maxwellian)'
    'environments.dat|6|Species 1 1.2 1 1|environments.dat line 6: the kappa 1.2 is out of range: a kappa distribution needs kappa above 3/2 (0 for a Maxwellian)'
    "materials_defined.dat|3|Value1 -3.5|$kapton -3.5, is below 1: the relative permittivity of a material is 1 (vacuum) or more"
    "materials_defined.dat|3|Value1 0|$kapton 0, is below 1: the relative permittivity of a material is 1 (vacuum) or more"
    "materials_defined.dat|3|Value1 1e-300|$kapton 1e-300, is below 1: the relative permittivity of a material is 1 (vacuum) or more"
    'materials_defined.dat|15|Value13 -2e-5|materials_defined.dat line 15: value 13 of material "Kapton", the photoemission current density -2e-5 A/m^2, is below 0: give 0 for a material that emits no photoelectrons'
    'materials_defined.dat|7|Value5 -2.1|materials_defined.dat line 7: the secondary-emission yield of material "Kapton" cannot be used: the largest yield DMAX -2.1 is below 0; give DMAX (value 5) 0 for a material without secondary emission'
    'materials_defined.dat|8|Value6 0|materials_defined.dat line 8: the secondary-emission yield of material "Kapton" cannot be used: the energy of the largest yield EMAX 0 keV is not above 0; give DMAX (value 5) 0 for a material without secondary emission'
    'timeSteps.dat|4|T = -1000|timeSteps.dat line 4: the schedule duration T = -1000 s must be above 0'
    'timeSteps.dat|2|b = 0|timeSteps.dat line 2: the largest time step b = 0 s must be above 0'
    'timeSteps.dat|3|N = -5|timeSteps.dat line 3: the number of time steps N = -5 gives a schedule without a step: N must be 1 or more'
    'timeSteps.dat|3|N = 0|timeSteps.dat line 3: the number of time steps N = 0 gives a schedule without a step: N must be 1 or more'
    'timeSteps.dat|5|Intensity = -1|timeSteps.dat line 5: the illumination intensity -1 is below 0: 1 is the sun at 1 AU, 0 darkness'
  )
  # The mesh: an element with a corner given twice, and two node lines at one point (the first
  # element's second corner moved onto its first), which flatten the elements that hold both.
  read -r c1 c2 <<< "$(awk 'FNR == 4 { print $7, $8 }' "$sound/mesh.dat")"
  satellite_rows+=("mesh.dat|4|$(awk 'FNR == 4 { $9 = $7; print }' "$sound/mesh.dat")|mesh.dat line 4: element 1 is degenerate: its corner nodes $c1, $c2 and $c1 lie in a line (area 0 m^2). Give each element three corners apart from each other (two node lines of nodes.dat at one point, or corners given twice, make such elements), or remove it")
  satellite_rows+=("nodes.dat|$((c2 + 2))|$c2 $(awk -v n=$((c1 + 2)) 'FNR == n { print $2, $3, $4, $5, $6 }' "$sound/nodes.dat")|mesh.dat line 4: element 1 is degenerate: its corner nodes ...")
  refused_rows "Surface Charging Files Quality Checks Failed" "$sound" "${satellite_rows[@]}"

  # The slab, the field solver alone: a conductivity below 0 (the charge would grow instead of
  # decaying), and a boundary face on a node charge.pts does not have.
  slab_case
  run_plexa || fail "the sound slab: status $?"
  sound=$PWD
  material=$(grep -n "^Material 1" charge.call | cut -d: -f1)
  refused_rows "femCharge Files Quality Checks Failed" "$sound" \
    "charge.call|$material|Material 1 = 2.0 -1e-12 1e9 0 1|charge.call line $material: conductivity -1e-12 S/m must be 0 or more (0 for an insulator): Material 1 = 2.0 -1e-12 1e9 0 1"
  nodes=$(wc -l < charge.pts)
  refused_rows "femCharge Files Quality Checks Failed" "$sound" \
    "charge.bnd|1|$(awk -v n=$((nodes + 5)) 'FNR == 1 { $6 = n; print }' charge.bnd)|Problem in boundary mesh (code 5b): charge.bnd line 1: node $((nodes + 5)) of the face is not one of the $nodes nodes of charge.pts; face not stored"

  # A potential solve that stops far from its tolerance is no result: the run stops after the
  # records before it, with the step, the solver and its error on standard error.
  slab_case
  echo "MaxIter = 2" >> charge.call
  run_plexa && fail "a solve far from its tolerance: status 0"
  expect_line stdout.txt "Run Stopped on a Failure"
  grep -Eq '^The (potential|field) solve \(BiCGstab\(l\)\) of the step to time 1 s stopped at the iteration limit after 2 iterations with the error .*, far from its tolerance 1e-14: its values are no solution and the run stops' stderr.txt ||
    fail "a solve far from its tolerance: standard error holds '$(head -c 400 stderr.txt)'"
  grep -q "Simulation Update" femCHARGE_results.dat 2> /dev/null &&
    fail "a solve far from its tolerance: a result record was written"

  # Slips that change a result unnoticed: the run goes on as written, and the line is named on
  # standard error and in charge.out.
  # A misspelled "Intensity": the reading of timeSteps.dat stops there, the sun is off.
  satellite_case
  change_line timeSteps.dat 5 "Intensty = 1"
  run_plexa || fail "a misspelled Intensity: status $?"
  for f in stderr.txt charge.out; do
    expect_line $f "Warning: timeSteps.dat line 5 holds no key and is ignored: Intensty = 1"
    expect_line $f "Warning: timeSteps.dat line 6 holds no key and is ignored: Sun = 0 0 -1"
  done
  [[ $(grep -c "timeSteps.dat line 5" stderr.txt) == 1 ]] || fail "the misspelled line is not named once"
  # A boundary line for a boundary the mesh does not have.
  slab_case
  echo "Boundary 7 = 50" >> charge.call
  line=$(wc -l < charge.call)
  run_plexa || fail "Boundary 7: status $?"
  for f in stderr.txt charge.out; do
    expect_line $f "Warning: charge.call line $line \"Boundary 7 = 50\" is Boundary 7, and charge.bnd references boundaries 1 to 6 only: the line takes no effect (the k-th \"Boundary\" line is Boundary k)"
  done
  # fem_initial.dat lines that set no node: a line cut short, a value out of range.
  for text in "1 2 3|it holds 3 of the 11 numbers" "1 2 3 4 5 6 7 1e400 0 0 0|\"1e400\" is not a finite number"; do
    IFS='|' read -r initial why <<< "$text"
    slab_case
    echo "$initial" > fem_initial.dat
    run_plexa || fail "fem_initial.dat '$initial': status $?"
    for f in stderr.txt charge.out; do
      expect_line $f "Warning: fem_initial.dat line 1: $why; 1 node keeps its start values (a line gives a node 11 numbers, the last four its potential and Ex, Ey, Ez)"
    done
  done

  # A fixed particle step far beyond what the plasma allows (the Gmsh box of 2 eV electrons, see
  # above: about 4.7e-9 s): named with its line; the run goes on as asked.
  enter_new_case
  cp "$source_dir"/tests/run/data/gmshbox/charge.{pts,elmt,bnd} .
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
  {
    printf 'Intervals = 1\nSizes = 2.4e-8\nOutput = 1\nPIC_Max_Iterations = 4\nPIC_Fixed_DT = 1e3\n'
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\nPIC_Body 1 = Reflect 1 0\n'
  } > charge.call
  printf '%s\n' 'PIC Grid 20 20 20' 'Environments 1 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 1e6' 'Temperature 2' 'Species 1' > environmentsP.dat
  run_plexa || fail "the particle run with a fixed step stopped"
  for f in stderr.txt charge.out; do
    grep -q '^Warning: charge.call line 5 ("PIC_Fixed_DT"): particle steps of 2.4e-08 s, .* times the .* s the plasma allows' $f ||
      fail "$f does not name the fixed particle step: $(head -c 300 $f)"
  done

  # Line 2 of environments.dat without the wake digits: every environment takes the wake reduction
  # (the digits all 1), which no drift makes differ from none; the run is that of the line with
  # the digits (with no environment, of the count alone), byte for byte.
  for pair in "Environments 1 0.0 0.0 0.0|Environments 1 0.0 0.0 0.0 1" \
    "Environments 0 0.0 0.0 0.0|Environments 0"; do
    IFS='|' read -r short whole <<< "$pair"
    for line in "$short" "$whole"; do
      satellite_case
      change_line environments.dat 2 "$line"
      run_plexa || fail "'$line': status $? ($(head -c 300 stderr.txt))"
      expect_line charge.out "Surface Charging Exiting Correctly"
      results[$line]=$PWD/plexaSURF_results.dat
    done
    cmp -s "${results[$short]}" "${results[$whole]}" || fail "'$short' runs otherwise than '$whole'"
  done
fi
finish
