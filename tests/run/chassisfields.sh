# Field coupling (chargeLimit.dat line 5 "0 1") with chassis that each solve their own surface
# matrix ("SharedSurfaceMatrix = False"): every element, whichever chassis it lies on, takes the
# field solver's normal field at its face as its Norm_EF.
#
# Two craft, spheres of radius a = 1 m, each inside its own grounded sphere of radius b = 3 m: one
# field mesh of two such shells, the second 10 m along x (tests/run/data/spheres, converted by
# tools/msh2charge.py and copied), tetrahedra and prisms. Each craft is a chassis of its own, the
# two apart (1e12 ohm). For 8 s a tribo current of -1e-10 A/m^2 charges the first's aluminium
# negative and one of 5e-11 A/m^2 the second's positive; then the current stops and the craft
# keep their potentials (a trace of plasma aside) to the last record, at 12 s, so that the field
# a record holds, that of a field step before the surface's last steps, is the field at the
# record's potentials. The Kapton cap of each craft takes no current and stays at its potential.
#
# Between concentric spheres the field at the inner one is E = V b / (a (b - a)) = 1.5 V/m per
# volt of the craft. Linear elements fall short of it at the curved wall, where the field falls
# off as 1/r^2: by about 2 % with the prisms' first layer of 0.1 m (within 3 % here), by about
# 12 % with the tetrahedra of 0.12 m at the wall (within 15 %).
#
# The field is linear in the craft's potential and the shells are alike: each element's Norm_EF
# per volt of its craft is the same on both craft, and the same as in the run in which one
# whole-vehicle matrix holds both chassis (there the first craft's charge moves the second, whose
# field follows its potential).
source "$(dirname "$0")/lib.sh"
procs=$1

# two_shells MESH: the case's mesh files: two copies of the shell MESH, its inner sphere
# "Surf_I_Charge" (boundary 1), its outer one at 0 V (boundary 2); the surface of the first copy on
# chassis 1, of aluminium Sphere1, the second on chassis 2, of Sphere2, each with a Kapton cap.
two_shells() {
  mkdir one
  python3 "$source_dir/tools/msh2charge.py" "$1" one > convert.txt 2>&1 &&
    python3 "$source_dir/tools/msh2charge.py" "$1" one --surface Sphere1 - >> convert.txt 2>&1 ||
    fail "$(basename "$1"): the converter failed: $(cat convert.txt)"
  local np ne nb ns
  np=$(wc -l < one/charge.pts) ne=$(wc -l < one/charge.elmt) nb=$(wc -l < one/charge.bnd)
  ns=$(($(wc -l < one/nodes.dat) - 2))
  { cat one/charge.pts
    awk -v np="$np" -v CONVFMT=%.17g '{ $1 += np; $3 += 10; print }' one/charge.pts; } > charge.pts
  { cat one/charge.elmt
    awk -v np="$np" -v ne="$ne" '{ $1 += ne; for (i = 4; i <= NF; ++i) $i += np; print }' \
      one/charge.elmt; } > charge.elmt
  { cat one/charge.bnd
    awk -v np="$np" -v ne="$ne" -v nb="$nb" \
      '{ $1 += nb; $3 += ne; for (i = 6; i <= NF; ++i) $i += np; print }' one/charge.bnd
  } > charge.bnd
  { cat one/nodes.dat
    awk -v ns="$ns" -v CONVFMT=%.17g 'FNR > 2 { $1 += ns; $2 += 10; print }' one/nodes.dat; } > nodes.dat
  { cat one/mesh.dat
    awk -v ns="$ns" 'FNR > 3 { for (i = 7; i <= 9; ++i) $i += ns; print }' one/mesh.dat
  } > mesh.dat
  # Above z = 0.6 m a cap of Kapton, which the solutions place before the aluminium: their order
  # is not that of mesh.dat.
  awk 'FILENAME ~ /nodes/ { if (FNR > 2) z[$1] = $4; next }
       FNR > 3 { cap = z[$7] + z[$8] + z[$9] > 1.8
                 m[FNR] = cap ? "Kapton" : "Sphere"; n = FNR }
       END { for (c = 1; c <= 2; ++c)
               for (i = 4; i <= n; ++i) {
                 print (m[i] == "Kapton" ? "Kapton" : "Sphere" c) " 0 1 0 0" > "elements_materials.dat"
                 print "e " c > "elements_chassis.dat" } }' one/nodes.dat one/mesh.dat
  rm -r one
}

# two_craft MESH MATRIX: the case of the two craft; MATRIX own or shared.
two_craft() {
  enter_new_case
  two_shells "$1"
  printf 'FEM TRUE\nSurface TRUE 10\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n' > globalSim.dat
  printf '%s\n' 'Intervals = SurfaceSync' 'Tolerance = 1e-12' 'MaxIter = 1000' \
    'Source 1 = Analytic 0' 'Body 1 = 1 1' 'Material 1 = 1 0 0 0 0' \
    'Boundary 1 = Surf_I_Charge' 'Boundary 2 = 0' > charge.call
  [[ $2 == own ]] && echo "SharedSurfaceMatrix = False" >> charge.call
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  printf 'a = 1\nb = 1\nN = 12\nT = 12\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits TRUE\nStability 3\nShading\nMATRIX\n0 1\n' > chargeLimit.dat
  printf 'header\nchassis 1\n1e12 1e12 0\nchassis 2\n1e12 1e12 0\n' > chassis_defined.dat
  local c=0 tribo
  {
    echo "Materials 3"
    for tribo in -1e-10 5e-11; do
      c=$((c + 1))
      material_block "Sphere$c" "tribo$c.dat" \
        1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 0 1e16 2700 0
      printf '0 %s\n8 %s\n8.001 0\n' "$tribo" "$tribo" > "tribo$c.dat"
    done
    material_block Kapton 0 3.5 1e-4 0 7 2.1 0.15 71.2 0.6 312 1.77 0.455 140 0 1e16 1420 0
  } > materials_defined.dat
}

# The last record of plexaSURF_results.dat: per element (mesh.dat order) its chassis, the
# potential of its chassis and its Norm_EF.
last_record() {
  awk '/^Current time:/ { n = 0 } /^(Sphere|Kapton)/ { line[++n] = $NF " " $10 " " $3 }
       END { for (i = 1; i <= n; ++i) print line[i] }' plexaSURF_results.dat
}

for family in shell_tet_fine:0.15 shell_prism:0.03; do
  mesh=$source_dir/tests/run/data/spheres/${family%:*}.msh tolerance=${family#*:}
  declare -A record=()
  for matrix in shared own; do
    what="${family%:*}, $matrix matrices"
    two_craft "$mesh" "$matrix"
    run_plexa || { fail "$what: status $? ($(head -c 300 stderr.txt))"; continue; }
    expect_line charge.out "femCharge field coupling is ON"
    last_record > record.txt
    record[$matrix]=$PWD/record.txt
    # Every element: a field, pointing out of the positive craft and into the negative one.
    awk '$1 != ($2 > 0 ? 2 : 1) || $3 == 0 || ($3 > 0) != ($2 > 0) { bad = 1; print; exit }
         END { exit bad || NR == 0 }' record.txt > wrong.txt ||
      fail "$what: chassis, its potential, Norm_EF: $(cat wrong.txt)"
    # Per craft the mean Norm_EF per volt against the concentric spheres' 1.5 V/m.
    awk -v tol="$tolerance" '{ n[$1]++; f[$1] += $3 / $2 }
         END { for (c = 1; c <= 2; ++c) { r = f[c] / n[c]
                 d = r - 1.5; if (d < 0) d = -d
                 if (n[c] == 0 || d > 1.5 * tol) { print c, r; bad = 1 } }
               exit bad }' record.txt > wrong.txt ||
      fail "$what: chassis and its mean Norm_EF per volt, not 1.5 1/m within $tolerance:" \
        "$(cat wrong.txt)"
    # The same element of the two craft: the same field per volt.
    awk '{ r[NR] = $3 / $2 } END { h = NR / 2
           for (i = 1; i <= h; ++i) { d = r[i] - r[i + h]; if (d < 0) d = -d
             if (d > 1e-4 * r[i]) { print i, r[i], r[i + h]; exit 1 } } }' record.txt \
      > wrong.txt || fail "$what: element, its field per volt on craft 1 and 2: $(cat wrong.txt)"
  done
  if [[ -n ${record[shared]:-} && -n ${record[own]:-} ]]; then
    paste -d ' ' "${record[shared]}" "${record[own]}" |
      awk '{ a = $3 / $2; b = $6 / $5; d = a - b; if (d < 0) d = -d
             if (d > 1e-4 * (a < 0 ? -a : a)) { print NR, a, b; exit 1 } }' > wrong.txt ||
      fail "${family%:*}: element, its field per volt with one matrix and with own matrices:" \
        "$(cat wrong.txt)"
  fi
  unset record
done
finish
