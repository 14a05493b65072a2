# examples/fieldsatellite as its README runs it: its own schedule to its end (120 steps growing to
# 10 s, 1000 s in all), and the same case at steps of 2 s. Once the frame has settled into its
# charging (from 300 s on) its potential falls from step to step and never turns back; it ends
# within 2 % of the run at 2 s steps; no element rises more than a few volts above the space
# around it. A field that reaches the surface step late makes the frame jump by kilovolts from
# step to step from some 650 s on and the sunlit panel swing to +1.4 kV.
source "$(dirname "$0")/lib.sh"
procs=$1

# satellite [TIMESTEPS-LINE]: the example in a new case, run; its frame potential per step, "t V",
# in frame.txt, the last in $end and $frame.
satellite() {
  enter_new_case
  cp -r "$source_dir/examples/fieldsatellite/." .
  rm -f README.md
  [[ -n ${1:-} ]] && printf '%s\nIntensity = 1\nSun = 0 0 -1\n' "$1" > timeSteps.dat
  run_plexa || fail "${1:-own schedule}: status $? ($(head -c 300 stderr.txt))"
  awk '/^Ground Potential:/ { print $3 }' charge.out |
    paste -d ' ' <(awk '{ print $1 }' simple_plot.dat) - > frame.txt
  awk '$3 > 10 { print "at " $1 " s the highest surface potential is " $3 " V"; bad = 1 }
       END { exit bad }' simple_plot.dat ||
    fail "${1:-own schedule}: the sunlit panel rises above the few volts its photoelectrons allow"
  awk -v what="${1:-own schedule}" '
    $1 > 300 && n++ && $2 > last { print what ": at " $1 " s the frame turns back to " $2 " V"
                                   bad = 1 }
    { last = $2 }
    END { exit bad || n == 0 }' frame.txt || fail "${1:-own schedule}: the frame reverses"
  read -r end frame < <(tail -n 1 frame.txt)
  cd .. || exit 1
}

satellite
own=$frame
[[ $end == 1000 ]] || fail "the example's own schedule ends at $end s, not 1000 s"
satellite 'a = 1e-3 b = 2 N = 520 T = 1000'
fine=$frame
[[ $end == 1000 ]] || fail "the steps of 2 s end at $end s, not 1000 s"
echo "frame at 1000 s: $own V at the example's own steps, $fine V at 2 s steps"
awk -v a="$own" -v b="$fine" 'BEGIN { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b
                                      exit !(b < -1000 && d <= 0.02 * s) }' ||
  fail "the frame ends at $own V at the example's own steps and at $fine V at 2 s steps"
finish
