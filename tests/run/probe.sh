# The probe example gives the current of theory: run as its README says, the electron current the
# probe collects settles at 1.00 to 1.14 of the orbit-limited current of the plasma the particles
# sample, which current.awk computes and the README gives (4.41e-7 A): three standard errors
# (0.02 of it) about the 1.06 to 1.09 the README states and explains, so a drift of a few percent
# shows. Without resupply through the outer boundary the box empties and the current decays;
# without the particles' charge in the field the current is that of test particles in the vacuum
# field.
#
# Population control adds little noise: the same case without it ("PIC_Renormalize = False")
# gives the current's standard error (current.awk's, which allows for the updates' correlation)
# at most 1.3 times smaller, and a mean within 3 of their combined standard errors. One pair's
# ratio scatters by some 10 %; a control that merged away the plasma's own fluctuations in every
# step gave 1.2 to 1.7. Two runs of 4000 particle steps: many minutes in a sanitizer build.
source "$(dirname "$0")/lib.sh"
procs=$1

# current RUN-DIR: current.awk's last two lines for the run in RUN-DIR.
current() {
  (cd "$1" && awk -f current.awk charge.pts charge.bnd picFLUX_results.dat) | tail -n 2
}

enter_new_case
top=$dir
mkdir controlled uncontrolled
cp -r "$source_dir/examples/probe/." controlled/
cp -r "$source_dir/examples/probe/." uncontrolled/
echo "PIC_Renormalize = False" >> uncontrolled/charge.call
(cd controlled && run_plexa < /dev/null) || fail "the probe example exited with status $?"
(cd uncontrolled && run_plexa < /dev/null) ||
  fail "the probe example without population control exited with status $?"

report=$(current controlled) || fail "current.awk: $(tail -n 1 <<< "$report")"
echo "with control: $report"
oml=$(awk '/^orbit-limited current:/ { print $3 }' <<< "$report")
awk -v i="${oml:-0}" 'BEGIN { exit !(i > 4.40e-7 && i < 4.42e-7) }' ||
  fail "current.awk's orbit-limited current is $oml A, not the README's 4.41e-7 A"
ratio=$(awk '/^mean current/ { print $(NF - 3) }' <<< "$report")
awk -v r="${ratio:-0}" 'BEGIN { exit !(r >= 1.00 && r <= 1.14) }' ||
  fail "the probe's current is $ratio of the orbit-limited current, outside 1.00 to 1.14" \
    "(the README's 1.06 to 1.09 within three standard errors)"

plain=$(current uncontrolled) || fail "current.awk without control: $(tail -n 1 <<< "$plain")"
echo "without control: $plain"
# "mean current over updates A to B: MEAN A +- SE, RATIO of the orbit-limited"
read -r mean se < <(awk '/^mean current/ { sub(/,/, "", $11); print $8, $11 }' <<< "$report")
read -r plainMean plainSe < <(awk '/^mean current/ { sub(/,/, "", $11); print $8, $11 }' <<< "$plain")
awk -v s="${se:-0}" -v p="${plainSe:-0}" 'BEGIN { exit !(p > 0 && s <= 1.3 * p) }' ||
  fail "the standard error with population control, ${se} A, is more than 1.3 times" \
    "that without, ${plainSe} A"
awk -v a="${mean:-0}" -v b="${plainMean:-1}" -v s="${se:-0}" -v p="${plainSe:-0}" \
  'BEGIN { exit !((a - b) ^ 2 <= 9 * (s * s + p * p)) }' ||
  fail "the mean current with population control, ${mean} A, differs from that without," \
    "${plainMean} A, by more than 3 standard errors"
cd "$top" || exit 1
finish
