# What the one-dimensional sheath models of a "PIC Sheath Model" surface hand the volume, in whole
# runs on tetrahedra, hexahedra and prisms of unequal sizes (box meshes whose node coordinates are
# stretched): the field holds the sheath surface's nodes at the potential the sheaths computed, in
# the conduction step and in the implicit-plasma step, and the rest of the field follows from it;
# the ions the sheaths let out into the fluid add to the fluid the mass they carry.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/plasmacube.sh"

# stretch_mesh: every coordinate c of charge.pts in [0, S] moves to c (0.6 + 0.4 c / S), so that
# the elements grow from 0.6 to 1.4 times their size along each axis; the box keeps its extent.
stretch_mesh() {
  awk 'NR == FNR { for (a = 3; a <= 5; ++a) if ($a > top[a]) top[a] = $a; next }
       { for (a = 3; a <= 5; ++a) if (top[a] > 0) $a = $a * (0.6 + 0.4 * $a / top[a])
         print }' charge.pts charge.pts > stretched.pts
  mv stretched.pts charge.pts
}

# node_table FILE: one line "record node x value" per node of every record of a result table (the
# value is its first quantity: the potential, or the sheath's "plasmav").
node_table() {
  awk '/^Current time:/ { ++record } /^[0-9]/ { print record, $1, $2, $5 }' "$1"
}

# held_at_sheath: every node of the x-low wall (the sheath surface, held as all the walls are)
# has, in every record of femCHARGE_results.dat, the potential the sheaths gave it in the
# record of sheathSURFACE_results.dat at the same step; prints the number of records.
held_at_sheath() {
  awk 'NR == FNR { if ($3 == 0) sheath[$1, $2] = $4; next }
       $3 == 0 {
         v = sheath[$1, $2]; d = $4 - v; if (d < 0) d = -d; if (v < 0) v = -v
         if (!(($1, $2) in sheath) || d > 1e-9 + 1e-6 * v) {
           printf "record %d node %d: potential %s, sheath %s\n", $1, $2, $4, sheath[$1, $2] > "/dev/stderr"
           bad = 1
         }
         if ($1 > records) records = $1
       }
       END { print records + 0; exit bad }' <(node_table sheathSURFACE_results.dat) \
    <(node_table femCHARGE_results.dat)
}

# run_held CASE: plexa on the case in the current directory; the run ends well and each of its
# three records holds the sheath surface's nodes at the sheaths' potential.
run_held() {
  run_plexa
  local status=$? records
  ((status == 0)) || fail "$1: the run exited with status $status"
  records=$(held_at_sheath) || fail "$1: the sheath surface's nodes are not at the sheaths' potential"
  [[ $records == 3 ]] || fail "$1: $records records of the sheath surface instead of 3"
}

# 1. The field. A slab 4 m long along x and 1.6 m square across (6 x 2 x 2 cells), its x-low end
# (boundary 1, 10 V in the deck) the sheath surface, its x-high end held at -20 V and its sides
# Null, in a plasma of electrons and protons (1e8 m^-3, 0.005 eV: the Debye length is 5.3 cm).
# Boltzmann sheaths fed by the wall's mean plasma ("Bulk Sheath Model") are thinner than the
# spacing of the wall's nodes, so they give every wall node the same potential V, the bulk
# potential next to the wall (the deck's 10 V is only the wall behind the sheath). With the wall
# at V and insulating sides the field is that of a plane capacitor, phi(x) = V + (-20 - V) x / 4,
# which every element family represents exactly: the conduction step, which takes no particle
# charge here, solves it to the digits of the table; the implicit-plasma step, whose Poisson solve
# takes the particles' charge in, within a few hundredths of a volt (their density fluctuates by
# some per cent from cell to cell), held here to 0.1 V.
for kind in tet hex prism; do
  for model in conduction ECSim; do
    case=$kind/$model
    slab_case 6 4 1.6 2 "$kind"
    stretch_mesh
    {
      printf 'Intervals = 3\nSizes = 1e-7\nOutput = 1\nTolerance = 1e-12\n'
      printf 'Boundary 1 = 10\nBoundary 2 = -20\n'
      for b in 3 4 5 6; do echo "Boundary $b = Null"; done
      printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
      printf 'PIC_Body 1 = Reflect 1 1 0 0\nPIC Sheath Model 1 = 20 0\nBulk Sheath Model = True\n'
      [[ $model == ECSim ]] && printf 'PIC_Plasma Model = ECSim\n'
    } > charge.call
    printf '%s\n' 'PIC Grid 8 4 4' 'Environments 2 20000 0 0 0 0' 'Maxwellian electrons' \
      'Density 1e8' 'Temperature 0.005' 'Species 1' 'Maxwellian protons' 'Density 1e8' \
      'Temperature 0.005' 'Species 2 1 1 1' > environmentsP.dat
    run_held "$case"
    tolerance=$([[ $model == ECSim ]] && echo 0.1 || echo 1e-4)
    awk -v tolerance="$tolerance" -v case="$case" '
      NR == FNR { if ($3 == 0) wall[$1] = $4; next }
      {
        expected = wall[$1] + (-20 - wall[$1]) * $3 / 4
        d = $4 - expected; if (d < 0) d = -d
        if (d > worst[$1]) worst[$1] = d
      }
      END {
        for (r in worst) if (worst[r] > tolerance) {
          printf "FAIL: %s, record %d: the field strays %g V from that of a wall at %g V\n",
                 case, r, worst[r], wall[r]
          bad = 1
        }
        exit bad
      }' <(node_table sheathSURFACE_results.dat) <(node_table femCHARGE_results.dat) ||
      fail "$case: the field away from the wall does not follow the sheaths' potential"
  done
done

# 2. The fluid. A kinetic sheath on the x-low wall (1 m^2) of a box of 1 m (4 x 4 x 4 cells) whose
# particle model holds electrons only, beside a fluid of hydrogen ions (1e6 m^-3) that holds still
# ("Fluid Static", so that its records show what it was given), lets out at its bulk edge the ions
# of its file plasma (electrons and protons of 1e12 m^-3 at 2 eV) into the fluid. The fluid's
# record after each update holds the mass of that update's ions, as the log names it, to 1e-6:
# the fluid's mass is the sum over the elements of V/n times its n node densities (a node's share
# of an element is the integral of its shape function, V/n on these elements: tetrahedra,
# rectangular boxes and right prisms). The sheath lets out a little more than the one-sided
# thermal flux n sqrt(kT / 2 pi m) through the wall (its own field draws the ions out), the same
# on every family: 1.05 to 1.3 times over the first two updates, held here to 0.8 to 1.6.
for kind in tet hex prism; do
  enter_new_case
  "$PLEXA_BOXMESH" --kind "$kind" --cells 4 4 4 --size 1 1 1 --out . > /dev/null ||
    fail "the box mesh could not be written"
  stretch_mesh
  printf 'FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    > globalSim.dat
  printf 'Neighbor none\nESD FALSE\nModels PIC TRUE fluid TRUE\n' >> globalSim.dat
  printf 'Intervals = 3\nSizes = 1e-7\nOutput = 1\n' > charge.call
  box_deck
  sed -i 's/^Body 1 = 1 1$/Body 1 = 1 1 2/' charge.call
  printf '%s\n' 'Source 2 = Fluid_Source' 'FluidComps = 1' '1 Fluid_Particle_Mass = 1.6726e-27' \
    '1 Fluid_Particle_Charge = 1' 'InitTemp 1 = 11604.5' 'InitDens 1 = 1.6726e-21' 'InitVx 1 = 0' \
    'InitVy 1 = 0' 'InitVz 1 = 0' '1 Fluid_Body 1 = 1 1 1 1 1' '1 Fluid Material 1 = 1e-5 1e-6' \
    'FluidInter = 3' 'FluidStep = 1e-7' 'FluidOut = 1' 'Fluid Static = True' \
    'PIC_Body 1 = Reflect 1 0' 'PIC Sheath Model 1 = 20 5000' >> charge.call
  printf '%s\n' 'PIC Grid 8 8 8' 'Environments 1 20000 0 0 0 0' 'Maxwellian electrons' \
    'Density 1e12' 'Temperature 2' 'Species 1' > environmentsP.dat
  printf '%s\n' 'Sheath environments 1 1 1' 'Environments 2 0' 'Maxwellian electrons' \
    'Density 1.0e12' 'Temperature 2' 'Species 1' 'Maxwellian protons' 'Density 1.0e12' \
    'Temperature 2' 'Species 2 0 1 1' > environmentsS.dat
  run_held "$kind fluid"
  awk -v kind="$kind" '
    function tet(a, b, c, d,   ux, uy, uz, vx, vy, vz, wx, wy, wz, t) {
      ux = X[b] - X[a]; uy = Y[b] - Y[a]; uz = Z[b] - Z[a]
      vx = X[c] - X[a]; vy = Y[c] - Y[a]; vz = Z[c] - Z[a]
      wx = X[d] - X[a]; wy = Y[d] - Y[a]; wz = Z[d] - Z[a]
      t = ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)
      return (t < 0 ? -t : t) / 6
    }
    function prism(a, b, c, d, e, f) { return tet(a, b, c, d) + tet(b, c, d, e) + tet(c, d, e, f) }
    FNR == 1 { ++file }
    file == 1 { X[$1] = $3; Y[$1] = $4; Z[$1] = $5; next }
    file == 2 {
      n = NF - 3
      for (k = 1; k <= n; ++k) v[k] = $(k + 3)
      if (n == 4) V = tet(v[1], v[2], v[3], v[4])
      else if (n == 6) V = prism(v[1], v[2], v[3], v[4], v[5], v[6])
      else V = prism(v[1], v[2], v[3], v[5], v[6], v[7]) + prism(v[1], v[3], v[4], v[5], v[7], v[8])
      for (k = 1; k <= n; ++k) share[v[k]] += V / n
      next
    }
    file == 3 && /^Current time:/ { ++records }
    file == 3 && /^[0-9]/ { mass[records] += share[$1 + 1] * $6 }
    file == 4 && /^Updating PIC for Iteration: 1\// { ++update }
    file == 4 && /^Sheath Ions to Fluid: / { emitted[update] += $5 }
    END {
      m = 1.6726e-27
      thermal = 1e12 * sqrt(2 * 1.602176634e-19 / (2 * 3.14159265 * m)) * 1 * 1e-7 * m
      if (records != 3) { printf "FAIL: %s: %d fluid records instead of 3\n", kind, records; exit 1 }
      for (u = 1; u < records; ++u) {
        gain = mass[u + 1] - mass[u]
        printf "%s update %d: the fluid gained %.7e kg, the sheaths let out %.7e kg (%.3f times the thermal flux)\n",
               kind, u, gain, emitted[u], emitted[u] / thermal
        if (!(emitted[u] > 0) || (gain / emitted[u] - 1) ^ 2 > 1e-12) bad = 1
        if (!(gain > 0.8 * thermal && gain < 1.6 * thermal)) bad = 1
      }
      exit bad
    }' charge.pts charge.elmt fluid0CHARGE_results.dat charge.out ||
    fail "$kind fluid: the fluid did not gain the mass of the ions the sheaths let out"
done

finish
