# Surface charging through the field solver (FEMSOLVER): a ball of radius a = 1 m (the craft's
# meshed structure, the ground volume 1) inside a concentric grounded sphere of radius b = 3 m, the
# space between them the vacuum (volume 2), in tetrahedra and in prisms (the .geo files beside the
# meshes). The ball's surface, bare aluminium or Kapton (whose charge the field solver keeps in
# layers over the ball, the ball floating beneath), takes a constant current density J (its
# triboelectric constant; the plasma is too thin to matter), so its potential must rise as
# dV/dt = I/C with I = J A (A the area of the surface written) and C = 4 pi eps0 a b / (b - a)
# (within 3 %). The charge delivered, Q = I t, must be the charge the field solution holds at
# the surface (Gauss: the sum of eps0 Norm_EF A over the elements, within 1 %), and each element's
# Norm_EF that of a sphere with Q on it, Q / (4 pi eps0 a^2) with a^2 = A / (4 pi) (within 3 % on
# the prisms' regular surface, on average over the tetrahedra's irregular one).
source "$(dirname "$0")/lib.sh"
procs=$1

# Each case: the mesh, then the material of each physical surface ("-": the grounded wall).
# The *_split meshes give the ball's surface as two boundaries, its upper and lower halves, meeting
# at the equator: each half's charge must reach the field solution as a whole surface's does, of
# one material or of two (Kapton beside aluminium: the same current density on both, so the
# charge still spreads evenly and the conductor under the Kapton holds none).
cases=("ball_tet Aluminium -" "ball_prism Aluminium -" "ball_prism Kapton -"
  "ball_prism_split Kapton Kapton -" "ball_prism_split Kapton Aluminium -"
  "ball_tet_split Kapton Aluminium -")
for case in "${cases[@]}"; do
  read -r mesh materials <<< "$case"
  name="$mesh $materials"
  enter_new_case
  mesh="$source_dir/tests/run/data/spheres/$mesh.msh"
  # shellcheck disable=SC2086
  { python3 "$source_dir/tools/msh2charge.py" "$mesh" . &&
    python3 "$source_dir/tools/msh2charge.py" "$mesh" . --surface $materials; } \
    > convert.txt 2>&1 ||
    fail "$name: the converter failed: $(cat convert.txt)"
  boundaries=()
  k=1
  for material in $materials; do
    boundaries+=("Boundary $k = $([[ $material == - ]] && echo 0 || echo Surf_I_Charge)")
    k=$((k + 1))
  done
  printf 'FEM TRUE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'FEMSOLVER\nGround 1 Vacuum 2 Layers 2\n' >> globalSim.dat
  printf '%s\n' 'Intervals = SurfaceSync' 'Tolerance = 1e-12' 'MaxIter = 8000' \
    'Source 1 = Analytic 0' 'Body 1 = 1 2' 'Body 2 = 1 1' 'Material 1 = 1 0 0 0 0' \
    'Material 2 = 1 1e-6 0 0 0' "${boundaries[@]}" > charge.call
  printf 'Limits\nStability 3\nx\nx\n' > chargeLimit.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n' \
    > environments.dat
  printf 'Species 1 0 1 1\n' >> environments.dat
  printf 'a = 1\nb = 1\nN = 4\nT = 4\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  {
    echo "Materials 2"
    material_block Kapton 1e-9 \
      3.5 1.27e-4 1e-16 5 2.1 0.15 71.2 0.6 312 1.77 0.455 140 2e-5 1e16 1420 0
    material_block Aluminium 1e-9 \
      1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 4e-5 1e16 2700 0
  } > materials_defined.dat
  run_plexa || { fail "$name: status $? ($(head -c 300 stderr.txt))"; continue; }
  # The element areas of the surface written, in mesh.dat order.
  awk 'FILENAME == "nodes.dat" { if (FNR > 2) { x[$1] = $2; y[$1] = $3; z[$1] = $4 }; next }
    FNR > 3 {
      a = $7; b = $8; c = $9
      ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]
      vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
      cx = uy * vz - uz * vy; cy = uz * vx - ux * vz; cz = ux * vy - uy * vx
      print sqrt(cx * cx + cy * cy + cz * cz) / 2
    }' nodes.dat mesh.dat > areas.txt
  # Potential (the first element's) at the first and last record, and the last record's fields.
  awk '/^Current time:/ { t = $3; n = 0; next }
    $1 == "Aluminium" || $1 == "Kapton" {
      if (++n == 1) {
        if (first == "") { first = t; v0 = $2 }
        last = t; v1 = $2
      }
      field[n] = $3
    }
    END { print first, v0, last, v1 > "potential.txt"; for (i = 1; i <= n; ++i) print field[i] }' \
    plexaSURF_results.dat > fields.txt
  [[ $(wc -l < fields.txt) == $(wc -l < areas.txt) ]] ||
    fail "$name: $(wc -l < fields.txt) element fields for $(wc -l < areas.txt) elements"
  tolerance=$([[ $name == ball_prism* ]] && echo 0.03 || echo "")
  read -r verdict < <(paste areas.txt fields.txt | awk -v pot="$(cat potential.txt)" \
    -v each="$tolerance" '
    BEGIN { pi = 3.14159265358979; eps0 = 8.8541878128e-12; J = 1e-9; a = 1; b = 3
            split(pot, p); C = 4 * pi * eps0 * a * b / (b - a) }
    { A += $1; flux += eps0 * $2 * $1; E[NR] = $2 }
    END {
      I = J * A; Q = I * p[3]; expected = Q / (eps0 * A)
      rate = (p[4] - p[2]) / (p[3] - p[1])
      # The first record holds the charge of its own time, not of a step before or after it.
      start = p[2] / (I / C * p[1])
      msg = sprintf("dV/dt %.4g V/s against I/C %.4g; charge %.5g C against %.5g delivered; " \
                    "mean Norm_EF %.5g V/m against %.5g",
                    rate, I / C, flux, Q, flux / (eps0 * A), expected)
      msg = msg sprintf("; first record %.4g V at %g s (I t/C %.4g)", p[2], p[1], I / C * p[1])
      bad = rate / (I / C) - 1 > 0.03 || rate / (I / C) - 1 < -0.03
      bad = bad || start - 1 > 0.03 || start - 1 < -0.03
      bad = bad || flux / Q - 1 > 0.01 || flux / Q - 1 < -0.01
      if (each != "") for (i = 1; i <= NR; ++i) {
        d = E[i] / expected - 1
        if (d > each || d < -each) {
          bad = 1
          msg = msg sprintf("; element %d: Norm_EF %.5g", i, E[i])
          break
        }
      }
      print (bad ? "FAIL " : "ok ") msg
    }')
  # A record for each of the field's steps, each once: 1, 2, 3, 4 s.
  records=$(awk '/^Current time:/ { printf "%s%g", sep, $3; sep = " " }' plexaSURF_results.dat)
  [[ $records == "1 2 3 4" ]] || fail "$name: surface records at $records s, not at 1 2 3 4 s"
  plots=$(awk '{ printf "%s%g", sep, $1; sep = " " }' simple_plot.dat)
  [[ $plots == "1 2 3 4" ]] || fail "$name: simple_plot.dat at $plots s, not at 1 2 3 4 s"
  # simple_plot.dat: time, lowest, highest and mean potential of the surface nodes per record.
  read -r t low high mean < <(tail -n 1 simple_plot.dat)
  awk -v m="$mean" -v pot="$(cat potential.txt)" 'BEGIN { split(pot, p)
    exit !(p[4] > 0 && m / p[4] - 1 < 0.01 && m / p[4] - 1 > -0.01) }' ||
    fail "$name: simple_plot.dat ends at $t s with the mean $mean V," \
      "the surface at $(cut -d' ' -f4 potential.txt) V"
  echo "$name: $verdict"
  [[ $verdict == ok* ]] || fail "$name: ${verdict#FAIL }"
  # The last case once more with a solve that cannot reach its tolerance in the iterations given:
  # its values are no charge on the ball, and the run stops at the first step with the step, the
  # solver and its error on standard error.
  if [[ $case == "${cases[-1]}" ]]; then
    sed -i 's/^MaxIter = .*/MaxIter = 3/' charge.call
    rm -f plexaSURF_results.dat
    run_plexa && fail "$name, MaxIter = 3: status 0"
    grep -q '^The potential solve (BiCGstab(l)) of the step to time 1 s stopped at the iteration limit after 3 iterations with the error .*, far from its tolerance 1e-12: its values are no solution and the run stops' stderr.txt ||
      fail "$name, MaxIter = 3: standard error holds '$(head -c 400 stderr.txt)'"
  fi
done

# A coated half beside a bare one, driven apart: J = +1e-6 A/m^2 into the Kapton, -1e-6 into the
# aluminium. The Kapton's layers must lie over its own faces, whatever order charge.bnd and mesh.dat
# give them (ball_tet_split: the converter's order; ball_prism_wall1: the wall is boundary 1, so
# every boundary face number is shifted from its surface element's), and the charge a coating
# collects sits on its surface: the potential across it rises as a thin film's, J t d / eps
# (within 10 % at the median element; elements at the edge of the coating, whose nodes the bare
# half holds, less), every Kapton element charged.
cases=("ball_tet_split Kapton Aluminium -" "ball_prism_wall1 - Kapton Aluminium")
for case in "${cases[@]}"; do
  read -r mesh materials <<< "$case"
  name="$mesh $materials (+J on Kapton, -J on aluminium)"
  enter_new_case
  mesh="$source_dir/tests/run/data/spheres/$mesh.msh"
  # shellcheck disable=SC2086
  { python3 "$source_dir/tools/msh2charge.py" "$mesh" . &&
    python3 "$source_dir/tools/msh2charge.py" "$mesh" . --surface $materials; } \
    > convert.txt 2>&1 ||
    fail "$name: the converter failed: $(cat convert.txt)"
  boundaries=()
  k=1
  for material in $materials; do
    boundaries+=("Boundary $k = $([[ $material == - ]] && echo 0 || echo Surf_I_Charge)")
    k=$((k + 1))
  done
  printf 'FEM TRUE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'FEMSOLVER\nGround 1 Vacuum 2 Layers 2\n' >> globalSim.dat
  printf '%s\n' 'Intervals = SurfaceSync' 'Tolerance = 1e-12' 'MaxIter = 8000' \
    'Source 1 = Analytic 0' 'Body 1 = 1 2' 'Body 2 = 1 1' 'Material 1 = 1 0 0 0 0' \
    'Material 2 = 1 1e-6 0 0 0' "${boundaries[@]}" > charge.call
  printf 'Limits\nStability 3\nx\nx\n' > chargeLimit.dat
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n' \
    > environments.dat
  printf 'Species 1 0 1 1\n' >> environments.dat
  printf 'a = 1\nb = 1\nN = 4\nT = 4\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  {
    echo "Materials 2"
    material_block Kapton 1e-6 \
      3.5 1.27e-4 1e-16 5 2.1 0.15 71.2 0.6 312 1.77 0.455 140 2e-5 1e16 1420 0
    material_block Aluminium -1e-6 \
      1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 4e-5 1e16 2700 0
  } > materials_defined.dat
  run_plexa || { fail "$name: status $? ($(head -c 300 stderr.txt))"; continue; }
  # The last record: its time, then each Kapton element's potential over the aluminium's mean.
  awk '/^Current time:/ { t = $3; n = 0; frame = 0; m = 0; next }
    $1 == "Kapton" { k[++n] = $2 }
    $1 == "Aluminium" { frame += $2; ++m }
    END { print t; for (i = 1; i <= n; ++i) print k[i] - (m > 0 ? frame / m : 0) }' \
    plexaSURF_results.dat > differential.txt
  read -r verdict < <(tail -n +2 differential.txt | sort -g | awk -v t="$(head -1 differential.txt)" '
    { d[NR] = $1 }
    END {
      n = NR; eps0 = 8.8541878128e-12; expected = 1e-6 * t * 1.27e-4 / (3.5 * eps0)
      low = 0
      for (i = 1; i <= n; ++i) if (d[i] < 0.25 * expected) ++low
      median = n % 2 ? d[(n + 1) / 2] : (d[n / 2] + d[n / 2 + 1]) / 2
      msg = sprintf("at %g s the Kapton is %.4g V over the aluminium (median of %d elements; " \
                    "lowest %.4g V), a thin film %.4g V; %d elements below a quarter of it",
                    t, median, n, d[1], expected, low)
      bad = n == 0 || median / expected - 1 > 0.1 || median / expected - 1 < -0.1 || low > 0
      print (bad ? "FAIL " : "ok ") msg
    }')
  echo "$name: $verdict"
  [[ $verdict == ok* ]] || fail "$name: ${verdict#FAIL }"
done
finish
