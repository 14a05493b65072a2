# A blocked body stops the particles whatever its material: the cube of particlecharge.sh, whose
# middle third blocks the electrons and takes every one that reaches it.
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
while read -r kind; do
  blocked_cube "$procs" "$kind" 1
  conducting=$(collected)
  blocked_cube "$procs" "$kind" 0
  insulating=$(collected)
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
