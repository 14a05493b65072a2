# Input without bounds and floods of messages, as a damaged or foreign file brings them: each case
# changes one thing of the small sound case of boxcase.sh, runs plexa and checks the exit status
# and the lines that name the cause.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/boxcase.sh"

# Input that is not a regular file, or whose lines never end, is refused with the file and the
# reason, at once: a device read as a mesh file (/dev/zero: one line without end; /dev/urandom:
# lines without end of file), a named pipe as a deck (it would wait for a writer), a mesh file
# with a line of 5 MB. FILE|MAKE|MESSAGE, MAKE a command run in the case directory. A run that
# grows past 2 GB or takes a minute is stopped: the input was read without bound.

# largest_rss PID: the largest resident size (kB) among the processes below PID.
largest_rss() {
  local pids
  pids=$(descendants "$1" | paste -sd ,)
  [[ -n $pids ]] || { echo 0; return; }
  ps -o rss= -p "$pids" | awk '{ s = s > $1 ? s : $1 } END { print s + 0 }'
}
# long_second_line FILE: FILE's second line becomes 5 MB of digits.
long_second_line() {
  { head -n 1 "$1"; head -c 5000000 /dev/zero | tr '\0' 7; echo; tail -n +3 "$1"; } > "$1.new"
  mv "$1.new" "$1"
}
declare -a unbounded_cases=(
  'charge.pts|ln -sf /dev/zero charge.pts|charge.pts: a character device, not a regular file; it is not read'
  'charge.elmt|ln -sf /dev/urandom charge.elmt|charge.elmt: a character device, not a regular file; it is not read'
  'charge.call|mv charge.call deck && mkfifo charge.call|charge.call: a named pipe, not a regular file; it is not read'
  'globalSim.dat|mv globalSim.dat sim && mkfifo globalSim.dat|globalSim.dat: a named pipe, not a regular file; it is not read'
  'charge.bnd|long_second_line charge.bnd|charge.bnd line 2: a line of more than 4194304 characters; the file is not read past it'
)
for entry in "${unbounded_cases[@]}"; do
  IFS='|' read -r file make message <<< "$entry"
  sound_case
  eval "$make"
  "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt &
  pid=$!
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    kill -0 "$pid" 2> /dev/null || break
    if (($(largest_rss "$pid") > 2000000)); then
      fail "$file: the run grew past 2 GB"
      break
    fi
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    fail "$file: the run did not stop"
    stop_run "$pid"
  fi
  wait "$pid"
  status=$?
  refused "$file not bounded" "$message"
  expect_text stderr.txt "$message"
done

# An input that is there and cannot be read is refused with its name and the reason, in charge.out
# and on standard error, with status 1: never taken for a missing file and run on defaults (the
# particle environments of a missing environmentsP.dat, say). One case a line: FILE|MODEL, MODEL
# "pic" for the inputs the particle model reads. (See unreadable in lib.sh for the superuser.)
declare -a unreadable_cases=(
  'globalSim.dat|'
  'charge.call|'
  'fem_initial.dat|'
  'environmentsP.dat|pic'
  'xyar9138.dat|pic'
  'xyar9139.dat|pic'
)
for entry in "${unreadable_cases[@]}"; do
  IFS='|' read -r file model <<< "$entry"
  sound_case
  if [[ $model == pic ]]; then
    printf 'Plume\nNN\nESD FALSE\nPIC TRUE\n' >> globalSim.dat
    printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
  fi
  [[ -e $file ]] || echo "1" > "$file"
  unreadable "$file"
  run
  cause="$file: cannot be read ($unreadable_reason)"
  refused "$file unreadable" "$cause"
  ((status == 1)) || fail "$file unreadable: exited with status $status"
  expect_text stderr.txt "$cause"
  grep -qF "NO ENVIRONMENTSP.DAT FOUND" charge.out && fail "$file unreadable: taken as missing"
done

# Refusals found by the field solver's checks name their cause on standard error as well, with
# status 1: a body whose material number is 0, a node of charge.pts that no element uses.
# KEY|LINE|CAUSE|LOG: LINE replaces the line of charge.call that starts with KEY, or is appended to
# charge.pts for a KEY of "charge.pts"; CAUSE is a whole line of standard error, LOG a part of a
# line of charge.out.
declare -a console_cases=(
  'Body 1 =|Body 1 = 1 0|charge.call line 12: Material number 0 is below 1: give the number of a Material line (they count from 1): Body 1 = 1 0|Material numbers start at 1: 0 on line 12: Body 1 = 1 0'
  'charge.pts|28 -1 5 5 5|charge.pts line 28: node 28 is used by no element of charge.elmt; 27 of 28 nodes are used (remove the node or add its element)|charge.pts line 28: node 28 is used by no element'
)
for entry in "${console_cases[@]}"; do
  IFS='|' read -r key line cause log <<< "$entry"
  sound_case
  if [[ $key == charge.pts ]]; then
    echo "$line" >> charge.pts
  else
    set_line charge.call "$key" "$line"
  fi
  run
  refused "$line" "$log"
  ((status == 1)) || fail "$line: exited with status $status"
  expect_line stderr.txt "$cause"
done

# Floods: a damaged file refuses most of its lines, and a token of a damaged file may be long. The
# first ten refused lines of charge.pts are shown, then a count; a token is quoted to its first 64
# characters and its length.
sound_case
for ((k = 0; k < 20000; ++k)); do echo "$((k + 28)) -1 x 0 0"; done >> charge.pts
run
refused "20000 bad node lines" "charge.pts: refused node lines: 19990 more like this not shown"
(($(grep -c '^charge.pts line ' charge.out) == 10)) || fail "the bad node lines are not cut at ten"
sound_case
{
  grep -B 100 -m 1 '^Material 1 =' charge.call | head -n -1
  printf 'Material 1 = %s' "$(head -c 1000000 /dev/zero | tr '\0' 7)"
  printf 'x 1e-12 1e7 0 1\n'
  grep -A 100 -m 1 '^Material 1 =' charge.call | tail -n +2
} > call.new && mv call.new charge.call
run
refused "a token of a million characters" \
  "charge.call line 11: \"7777777777777777777777777777777777777777777777777777777777777777\"... (1000001 characters) is not a number"
(($(wc -c < charge.out) < 100000)) || fail "the long token is echoed whole: charge.out holds $(wc -c < charge.out) bytes"

# A missing node file is named once and ends the reading of the mesh: the elements are not read
# against no nodes, nor each said to lie outside them.
sound_case
rm charge.pts
run
refused "charge.pts missing" "Error opening charge.pts"
grep -q "is outside 1 to 0\|charge.elmt not read" charge.out &&
  fail "charge.pts missing: the elements are read against no nodes"

# A boundary file without faces applies no boundary condition: said.
sound_case
: > charge.bnd
run
expect_text charge.out "Warning: charge.bnd holds no boundary faces; no boundary condition is applied"

# Search-grid sizes below 2 (other than -1, no grid) are refused with the file and line.
sound_case
printf 'Plume\nNN\nESD FALSE\nPIC TRUE\n' >> globalSim.dat
printf 'PIC_Body 1 = Reflect 1 1 0 0\n' >> charge.call
printf 'PIC Grid -10 10 0\nEnvironments 2 10000 0 0 0 0\nMaxwellian electrons\nDensity 1.0e6\nTemperature 2\nSpecies 1\nMaxwellian ions\nDensity 1.0e6\nTemperature 2\nSpecies 2 1 1 1\n' \
  > environmentsP.dat
run
refused "PIC Grid -10 10 0" "environmentsP.dat line 1: the grid size -10 is below 2 (-1 switches the grid off)"

finish
