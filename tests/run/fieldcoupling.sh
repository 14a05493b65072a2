# Field coupling (a positive second number on chargeLimit.dat line 5) has surface charging take
# its element fields from the field solver. Without a field solver to hand them over the flag is
# cleared with a warning, once, and the surface computes its own fields: the satellite example,
# shortened, records the same results as without the line. Left set, the surface would step with
# no element field at all, and its dark Kapton would charge the wrong way.
source "$(dirname "$0")/lib.sh"
procs=$1

satellite() {  # satellite DIRECTORY-VARIABLE [LINE-5]
  enter_new_case
  cp "$source_dir/examples/satellite/"*.dat .
  printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
  [[ -n ${2:-} ]] && echo "$2" >> chargeLimit.dat
  run_plexa || fail "$1: status $? ($(head -c 300 stderr.txt))"
  printf -v "$1" '%s' "$PWD"
}

satellite plain
satellite coupled "0 1"
warning="Warning: chargeLimit.dat line 5 asks for field coupling, but the field solver is off \
(globalSim.dat line 1): field coupling is off and surface charging computes its own element fields"
expect_line "$coupled/stderr.txt" "$warning"
[[ $(grep -cxF "$warning" "$coupled/charge.out") == 1 ]] ||
  fail "the warning is not in the log once"
grep -q "femCharge field coupling is ON" "$coupled/charge.out" && fail "field coupling said ON"
cmp -s "$plain/plexaSURF_results.dat" "$coupled/plexaSURF_results.dat" ||
  fail "the results differ from the run without line 5"
finish
