# Bad input and failures, as a new user meets them: each case of the table changes one thing of a
# small sound case (a box of 2 x 2 x 2 hexahedra, three steps), runs plexa and checks the exit
# status and the lines that name the cause. Refused input ends the run before any result record
# is written; failures during the run keep the records written before them.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/boxcase.sh"

# Values that must be refused, each named with its file, line and value.
declare -a deck_cases=(
  'Material 1 =|Material 1 = three 1e-12 2e7 0 1|charge.call line 11: "three" is not a number'
  'Material 1 =|Material 1 = nan 1e-12 2e7 0 1|charge.call line 11: "nan" is not finite'
  'Material 1 =|Material 1 = -2 1e-12 2e7 0 1|charge.call line 11: relative permittivity -2 must'
  'Material 1 =|Material 1 = 0 0 0 0 0|charge.call line 11: relative permittivity 0 must be above 0'
  'Sizes|Sizes = -1|charge.call line 2: step size -1 must be above 0'
  'Sizes|Sizes = nan|charge.call line 2: "nan" is not finite'
  'Intervals|MaxIter = -5|charge.call line 1: MaxIter -5 must be 0 or more'
  'Intervals|Polynomial = 2000000000|charge.call line 1: Polynomial 2000000000 is above 20'
  'Intervals|FluidComps = 2000000000|the fluid component count 2000000000 is outside 0 to 1000'
  'Intervals|Tolerance = -1|charge.call line 1: Tolerance -1 must be above 0'
  'Intervals|Tolerance = 0|charge.call line 1: Tolerance 0 must be above 0'
)
for entry in "${deck_cases[@]}"; do
  IFS='|' read -r key line message <<< "$entry"
  sound_case
  set_line charge.call "$key" "$line"
  # The schedule keys a replaced line took away come back.
  grep -q '^Intervals' charge.call || printf 'Intervals = 3\n' >> charge.call
  run
  refused "$line" "$message"
  # A refused deck does not blame the mesh files.
  grep -qF "mesh files" charge.out && fail "$line: the mesh files are blamed"
done

# A refused re-run keeps the results of the run before it: no result file is created or emptied
# before the decks and the mesh have passed their checks. KEY|LINE|MESSAGE as above; a LINE of
# "volume 2" moves every element into a volume no Body line describes.
declare -a rerun_cases=(
  'Material 1 =|Material 1 = nan 1e-12 1e7 0 1|charge.call line 11: "nan" is not finite'
  'Intervals|volume 2|There are less volumes in charge.call than what is referenced in charge.elmt:'
)
kept_files=(femCHARGE_results.dat ChargeIntegral.dat simple_plot_fem.dat simple_plot_ex.dat
  simple_plot_ey.dat simple_plot_ez.dat charge_tracking.dat)
for entry in "${rerun_cases[@]}"; do
  IFS='|' read -r key line message <<< "$entry"
  sound_case
  printf 'FEMChargeTracking = True\n' >> charge.call
  run
  expect_status "the run before '$line'" 0
  mkdir before
  for file in "${kept_files[@]}"; do
    [[ -s $file ]] || fail "the run before '$line' left $file empty"
    cp "$file" before/
  done
  if [[ $line == "volume 2" ]]; then
    awk '{ $2 = 2; print }' charge.elmt > elmt.new && mv elmt.new charge.elmt
  else
    set_line charge.call "$key" "$line"
  fi
  run
  expect_status "re-run with '$line'" fail
  expect_text charge.out "$message"
  for file in "${kept_files[@]}"; do
    cmp -s "before/$file" "$file" || fail "re-run with '$line': $file of the run before changed"
  done
done

# More steps than the loop's counter holds.
sound_case
set_line charge.call Intervals "Intervals = 2000000000 2000000000"
set_line charge.call Sizes "Sizes = 1e-9 1e-9"
set_line charge.call Output "Output = 1 1"
run
refused "four billion steps" "charge.call line 1: 4000000000 steps in all; a run takes at most"

# Node lines of charge.pts: out of range, not finite, cut off; named with the file and line.
declare -a node_cases=(
  '5|5 -1 1e400 0 0|charge.pts line 5: "1e400" is out of range'
  '5|5 -1 0 nan 0|charge.pts line 5: "nan" is not finite'
  '27|27 -1 1|charge.pts line 27: 3 coordinates expected, found 1'
)
for entry in "${node_cases[@]}"; do
  IFS='|' read -r number line message <<< "$entry"
  sound_case
  awk -v n="$number" -v text="$line" 'NR == n { print text; next } { print }' charge.pts \
    > pts.new && mv pts.new charge.pts
  run
  refused "$line" "$message"
  grep -qF "may be missing" charge.out && fail "$line: the mesh files are said to be missing"
done

# Mesh lines that cannot be part of the mesh, named with the file and line: FILE|LINE|AWK|MESSAGE,
# AWK the change made to line LINE of FILE. A flat tetrahedron (four corners in the plane z = 0,
# added to a mesh of tetrahedra) would divide by its volume of 0; an element of an unknown type
# would leave a hole; boundaries are numbered from 1.
declare -a mesh_cases=(
  'charge.bnd|1|$2 = 0|charge.bnd line 1: boundary number 0 is below 1; face not stored'
  'charge.bnd|3|$2 = -4|charge.bnd line 3: boundary number -4 is below 1; face not stored'
  'charge.elmt|2|$3 = 809|charge.elmt line 2: element type "809" is not one of 504 (tetrahedron)'
  'charge.elmt|flat|$0|is degenerate (volume 0, 0 of its longest edge cubed); element not stored'
)
for entry in "${mesh_cases[@]}"; do
  IFS='|' read -r file number change message <<< "$entry"
  sound_case
  if [[ $number == flat ]]; then
    rm charge.pts charge.elmt charge.bnd
    "$PLEXA_BOXMESH" --kind tet --cells 2 2 2 --out . > /dev/null
    count=$(wc -l < charge.elmt)
    corners=$(awk '$5 == 0 { print $1 }' charge.pts | head -4 | tr '\n' ' ')
    echo "$((count + 1)) 1 504 $corners" >> charge.elmt
    message="charge.elmt line $((count + 1)): element $((count + 1)) $message"
  else
    awk -v n="$number" "NR == n { $change } { print }" "$file" > "$file.new" && mv "$file.new" "$file"
  fi
  run
  refused "$file line $number" "$message"
  grep -qF "may be missing" charge.out && fail "$file line $number: the mesh files are said to be missing"
done

# A node file cut short puts the node numbers of most elements out of range: ten are named, the
# others counted.
sound_case
head -n 5 charge.pts > pts.new && mv pts.new charge.pts
run
refused "charge.pts cut" "charge.elmt line 2: node number 6" "is outside 1 to 5; element not stored" \
  "charge.elmt: node numbers outside 1 to 5: "
(($(grep -c "^charge.elmt line .*: node number .* is outside 1 to 5" charge.out) == 10)) \
  || fail "the node numbers out of range are not cut at ten"

# A case directory that cannot be written: on more than one process the mesh file of the
# partitioner is the first file written; it is named with the reason, and no mesh file is blamed.
# The log cannot be opened either and goes to standard output. (The superuser writes anywhere:
# there a directory stands in the mesh file's place.)
if ((procs > 1)); then
  sound_case
  if (($(id -u) != 0)); then
    reason="Permission denied"
    chmod a-w .
  else
    reason="Is a directory"
    mkdir metis.mesh
  fi
  "$mpiexec" -n "$procs" "$plexa" > ../unwritable.out 2>&1
  status=$?
  chmod u+w .
  mv ../unwritable.out unwritable.out
  [[ -f charge.out ]] && cat charge.out >> unwritable.out
  expect_status "unwritable case directory" fail
  expect_text unwritable.out "metis.mesh, the mesh for the partitioner: $reason"
  grep -qF "mesh files may be missing" unwritable.out && fail "unwritable: the mesh files are blamed"
fi

# A directory, or a file that cannot be read, where a deck or mesh file is expected.
for file in charge.bnd charge.elmt charge.pts; do
  sound_case
  rm "$file"
  mkdir "$file"
  run
  refused "$file a directory" "Error opening $file"
done
sound_case
mv charge.call deck && mkdir charge.call
run
refused "charge.call a directory" "Error opening charge.call"
if (($(id -u) != 0)); then
  sound_case
  chmod 000 charge.bnd
  run
  refused "charge.bnd unreadable" "Error opening charge.bnd"
fi

# Counts read from input are bounded before anything is sized by them.
sound_case
printf 'Header\nEnvironments -3\n' > environmentsP.dat
run
refused "negative environment count" \
  "environmentsP.dat line 2: the particle environment count -3 is outside 0 to 1000"
sound_case
printf 'Header\nEnvironments 2000000000\n' > environmentsP.dat
run
refused "environment count of 2e9" "the particle environment count 2000000000 is outside"

# The search-tree depth of xyar9138.dat (read with the particle model on): -1 becomes 2, 60 is cut
# back to the depth at which the boxes are smaller than every element, and the run goes on.
for depth in -1 60; do
  sound_case
  printf 'Plume\nNN\nESD FALSE\nPIC TRUE\n' >> globalSim.dat
  printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
  printf 'title\n1\n1\n0 0 0\n1 1 1\n1\n%s\n' "$depth" > xyar9138.dat
  run
  expect_status "depth $depth" 0
  if ((depth < 0)); then
    expect_line charge.out "User Specified MAX_DEPTH for base_tree 2"
  else
    expect_text charge.out "MAX_DEPTH 60 is beyond the depth 6 at which the tree's boxes"
  fi
done

# A settings value of xyar9138.dat that is not a number stops the run before any result file.
sound_case
printf 'Plume\nNN\nESD FALSE\nPIC TRUE\n' >> globalSim.dat
printf 'title\n1\n1\n0 0 0\n1 1 1\n1\ndeep\n' > xyar9138.dat
run
refused "xyar9138.dat depth deep" 'xyar9138.dat line 7: "deep" is not a number' \
  "Run Stopped on a Failure"
[[ -e preCHARGE_results.dat ]] && fail "xyar9138.dat depth deep: a result file was written"

# A result file on a full disk: reported in the log and on standard error; the run stops with a
# non-zero status. Two billion steps are counted without a list of steps, and the run stops at
# the first record.
sound_case
set_line charge.call Intervals "Intervals = 2000000000"
ln -s /dev/full femCHARGE_results.dat
run
expect_status "femCHARGE_results.dat on a full disk" fail
expect_text charge.out "Error writing result file femCHARGE_results.dat: writing failed"
expect_text stderr.txt "Error writing result file femCHARGE_results.dat: writing failed"
expect_line charge.out "Run Stopped on a Failure"
(($(wc -l < ChargeIntegral.dat) == 2)) || fail "the records before the failure were not kept"

# The log itself on a full disk: said on standard error, non-zero status.
sound_case
ln -s /dev/full charge.out
run
expect_status "charge.out on a full disk" fail
expect_text stderr.txt "Error writing charge.out: the log is incomplete"
(($(records femCHARGE_results.dat) <= 1)) || fail "the run went on after the log failed"

# A potential solve that ends on a value that is not finite (a step of 1e300 s) stops the run with
# status 1 after the records of the sound steps; so does one that reaches its iteration limit far
# from its tolerance, named once with its solver and error.
sound_case
set_line charge.call Intervals "Intervals = 2 1"
set_line charge.call Sizes "Sizes = 1e-9 1e300"
set_line charge.call Output "Output = 1 1"
set_line charge.call "Source 1" "Source 1 = Analytic 1e100"
run
expect_status "non-finite solve" fail
expect_text charge.out "The potential solve ended on a value that is not finite (time 1e+300 s)"
expect_text stderr.txt "The potential solve ended on a value that is not finite"
(($(records femCHARGE_results.dat) == 2)) || fail "non-finite solve: the two records before it"
# The failed step is neither reported nor plotted: its values are not a solution.
(($(wc -l < simple_plot_fem.dat) == 2)) || fail "non-finite solve: a plot line for the failed step"
(($(records charge.out) == 2)) || fail "non-finite solve: a step report for the failed step"
sound_case
printf 'MaxIter = 1\nTolerance = 1e-30\n' >> charge.call
run
expect_status "iteration limit" fail
expect_text charge.out "stopped at the iteration limit without convergence after 1 iterations"
expect_text stderr.txt "of the step to time 1e-09 s stopped at the iteration limit after 1 iterations with the error"
expect_text stderr.txt "far from its tolerance 1e-30: its values are no solution and the run stops"
(($(grep -c "far from its tolerance" stderr.txt) == 1)) || fail "iteration limit: not named once"
(($(records femCHARGE_results.dat) == 0)) || fail "iteration limit: a record of the failed step"

# One cause repeated for every node-element pairing (elements of a volume no Body line describes)
# is named ten times, then counted.
sound_case
awk '{ $2 = 2; print }' charge.elmt > elmt.new && mv elmt.new charge.elmt
run
refused "volume without a body" \
  "There are less volumes in charge.call than what is referenced in charge.elmt:" \
  "Error in Volume Numbers (code 6a): 54 more like this not shown"
(($(grep -cxF "Error in Volume Numbers (code 6a)" charge.out) == 10)) \
  || fail "the code 6a lines are not cut at ten"

finish
