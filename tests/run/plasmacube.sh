# Helpers of the whole runs on a grounded cube of particle plasma (coupled.sh,
# plasmaconductivity.sh); sourced after lib.sh.

global_sim_pic() {
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nPIC TRUE\n' \
    > globalSim.dat
}

# plasma_cube CELLS STEP-SIZE [KIND]: a fresh case of a grounded cube of 1 cm of tetrahedra (or
# of the box-mesh generator's KIND), CELLS cells a side, its volume a "PIC_Source" whose particles
# the walls reflect, one step of STEP-SIZE.
plasma_cube() {
  enter_new_case
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind "${3:-tet}" --cells "$1" "$1" "$1" \
    --size 0.01 0.01 0.01 --out . > /dev/null || fail "the cube mesh could not be written"
  global_sim_pic
  {
    printf 'Intervals = 1\nSizes = %s\nOutput = 1\n' "$2"
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
  } > charge.call
}

# slab_case CELLS LENGTH WIDTH ACROSS [KIND]: a fresh case of a slab of tetrahedra (or of the
# box-mesh generator's KIND), LENGTH along x in CELLS cells, WIDTH square across in ACROSS cells
# each way, with globalSim.dat of a particle run.
# Its ends x = 0 and x = LENGTH (boundaries 1 and 2) are listed after its four sides: a node on
# two boundaries takes the condition of the face listed last, so that the ends' edges hold the
# ends' potentials.
slab_case() {
  enter_new_case
  "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind "${5:-tet}" --cells "$1" "$4" "$4" \
    --size "$2" "$3" "$3" --out . > /dev/null || fail "the slab mesh could not be written"
  awk '$2 > 2' charge.bnd > sides.bnd
  awk '$2 <= 2' charge.bnd | cat sides.bnd - | awk '{ $1 = NR; print }' > ends.bnd
  mv ends.bnd charge.bnd
  global_sim_pic
}

# electron_plasma TARGET DENSITY TEMPERATURE: environmentsP.dat of one Maxwellian electron
# environment, and its PIC_Body line (the walls reflect the electrons).
electron_plasma() {
  printf '%s\n' 'PIC Grid 10 10 10' "Environments 1 $1 0 0 0 0" 'Maxwellian electrons' \
    "Density $2" "Temperature $3" 'Species 1' > environmentsP.dat
  printf 'PIC_Body 1 = Reflect 1 0\n' >> charge.call
}

# node_potential X Y Z: the potential of the node at (X, Y, Z) in the last record of
# femCHARGE_results.dat (empty when there is no such node).
node_potential() {
  awk -v x="$1" -v y="$2" -v z="$3" '
    function near(a, b) { return (a - b < 1e-9 && b - a < 1e-9) }
    /^[0-9]/ && near($2, x) && near($3, y) && near($4, z) { v = $5 }
    END { if (v != "") print v }' femCHARGE_results.dat
}

# within VALUE EXPECTED RELATIVE: VALUE lies within RELATIVE of EXPECTED.
within() {
  awk -v v="$1" -v e="$2" -v r="$3" 'BEGIN { d = v - e; if (d < 0) d = -d; if (e < 0) e = -e
                                             exit !(v != "" && d <= r * e) }'
}

# blocked_cube PROCESSES [KIND] [CONDUCTIVITY] [SOURCE]: a fresh case of the cube of tetrahedra (or
# of the box-mesh generator's KIND) with the block, whose material conducts 1 S/m (or
# CONDUCTIVITY) and whose source is "ParticlePIC" (or SOURCE), run on PROCESSES processes.
blocked_cube() {
  plasma_cube 6 1e-9 "${2:-tet}"
  awk 'NR == FNR { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
       { cx = cy = cz = 0; n = NF - 3
         for (k = 4; k <= NF; ++k) { cx += x[$k]; cy += y[$k]; cz += z[$k] }
         inside = 1; c[1] = cx / n; c[2] = cy / n; c[3] = cz / n
         for (a = 1; a <= 3; ++a) if (c[a] < 1 / 300 || c[a] > 2 / 300) inside = 0
         if (inside) $2 = 2
         print }' charge.pts charge.elmt > block.elmt
  mv block.elmt charge.elmt
  sed -i -e 's/^Intervals = .*/Intervals = 3/' -e 's/^Source 1 = .*/Source 1 = Analytic 0/' \
    charge.call
  printf '%s\n' 'Tolerance = 1e-12' "Source 2 = ${4:-ParticlePIC}" "Material 2 = 1 ${3:-1} 0 0 0" \
    'Body 2 = 2 2' 'PIC_Body 1 = Reflect 1 1' 'PIC_Body 2 = Reflect -2 0' 'PIC_Fixed_DT = 1e-9' \
    'Deterministic = True' >> charge.call
  for b in 1 2 3 4 5 6; do echo "PIC_Loss_Surface $b = 1 0"; done >> charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 1 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 3e10' 'Temperature 30' 'Species 1' > environmentsP.dat
  "$mpiexec" -n "$1" "$plexa" > stdout.txt 2> stderr.txt < /dev/null
  status=$?
  ((status == 0)) || fail "the blocked cube on $1 processes exited with status $status"
}

