# The probe example gives the current of theory: run as its README says, the electron current the
# probe collects settles within 10 % of the orbit-limited current of the plasma the particles
# sample, which current.awk computes and the README gives (4.41e-7 A). Without resupply through
# the outer boundary the box empties and the current decays; without the particles' charge in
# the field the current is that of test particles in the vacuum field. A run of 4000 particle
# steps: minutes in a sanitizer build.
source "$(dirname "$0")/lib.sh"
procs=$1

enter_new_case
cp -r "$source_dir/examples/probe/." .
run_plexa < /dev/null || fail "the probe example exited with status $?"
report=$(awk -f current.awk charge.pts charge.bnd picFLUX_results.dat) ||
  fail "current.awk: $(tail -n 1 <<< "$report")"
echo "$report" | tail -n 2
oml=$(awk '/^orbit-limited current:/ { print $3 }' <<< "$report")
awk -v i="${oml:-0}" 'BEGIN { exit !(i > 4.40e-7 && i < 4.42e-7) }' ||
  fail "current.awk's orbit-limited current is $oml A, not the README's 4.41e-7 A"
ratio=$(awk '/^mean current/ { print $(NF - 3) }' <<< "$report")
awk -v r="${ratio:-0}" 'BEGIN { exit !(r > 0.9 && r < 1.1) }' ||
  fail "the probe's current is $ratio of the orbit-limited current"
finish
