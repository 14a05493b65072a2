# A blocked body stops the particles whatever its material: the cube of particlecharge.sh, whose
# middle third blocks the electrons and takes every one that reaches it; a block whose charge no
# field keeps is named once in the log.
source "$(dirname "$0")/lib.sh"
procs=$1

source "$(dirname "$0")/plasmacube.sh"

# An insulating block (conductivity 0) takes the same electrons as the conducting one, update by
# update, on tetrahedra and hexahedra. The electrons' 30 eV far outweigh the millivolts either
# block stands at, so both runs draw the same paths; an insulating block that let them through
# would take none.
# collected: the charge the block took by the end of each update, one a line.
collected() {
  grep '^By Particles: ' charge.out |
    awk '{ printf "%.6e\n", -(1.602176634e-19 * 3e10 * 1e-6 * 26 / 27 + $NF) }'
}
# unkept: the log's lines that name body 2 for charge it absorbed that no field keeps.
unkept() {
  grep -c '^Warning: PIC: body 2 absorbs particles whose charge reaches no field .*"ParticlePIC".*"Source 2"' charge.out
}
while read -r kind; do
  blocked_cube "$procs" "$kind" 1
  conducting=$(collected)
  blocked_cube "$procs" "$kind" 0
  insulating=$(collected)
  said=$(unkept)
  ((said == 0)) || fail "$kind: the block keeps its charge with \"ParticlePIC\", yet the log says" \
    "$said times that it reaches no field"
  # The same insulating block whose source is a constant: the electrons it absorbs leave the run
  # with their charge, which the log says once, naming the body and the source line to change.
  blocked_cube "$procs" "$kind" 0 'Analytic 0'
  said=$(unkept)
  ((said == 1)) || fail "$kind: a block whose source keeps no collected charge is named $said" \
    "times in the log (once is right): $(grep -m 3 'absorbs particles' charge.out)"
  echo "$kind: the charge the conducting block took after each update:" $conducting "C;" \
    "the insulating one:" $insulating "C"
  paste <(echo "$conducting") <(echo "$insulating") |
    awk 'NF == 2 && $1 < 0 { d = $2 / $1 - 1; if (d < 0) d = -d; if (d <= 0.05) good++ }
         END { exit !(good == 3 && NR == 3) }' ||
    fail "$kind: the insulating block took '$(tr '\n' ' ' <<< "$insulating")' C, the" \
      "conducting one '$(tr '\n' ' ' <<< "$conducting")' C"
done << 'CASES'
tet
hex
CASES

finish
