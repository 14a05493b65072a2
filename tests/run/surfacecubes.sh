# Sourced by the surface-charging run tests: closed cubes of surface panels.
#
# cube_mesh CUBES K: nodes.dat and mesh.dat of CUBES unit cubes, cube c (1-based) shifted 5 (c - 1)
# m along x, each face cut into K x K squares of two triangles with outward normals, and
# faces.txt: per element (mesh.dat order) its cube and face, the top face (z = 1) being face 6.
cube_mesh() {
  awk -v cubes="$1" -v k="$2" 'BEGIN {
    # Per face: the fixed axis and its side, then two in-face axes whose product points outward.
    split("0 0 2 1|0 1 1 2|1 0 0 2|1 1 2 0|2 0 1 0|2 1 0 1", faces, "|")
    print "Nodes" > "nodes.dat"; print "id x y z k word" > "nodes.dat"
    printf "h1\nh2\nh3\n" > "mesh.dat"
    for (c = 0; c < cubes; ++c)
      for (f = 1; f <= 6; ++f) {
        split(faces[f], F, " ")
        for (i = 0; i < k; ++i)
          for (j = 0; j < k; ++j) {
            for (q = 0; q < 4; ++q) {
              p[F[1]] = F[2] * k; p[F[3]] = i + (q == 1 || q == 2); p[F[4]] = j + (q >= 2)
              key = c " " p[0] " " p[1] " " p[2]
              if (!(key in id)) {
                id[key] = ++nodes
                printf "%d %.17g %.17g %.17g 1 a\n", nodes, p[0] / k + 5 * c, p[1] / k, p[2] / k \
                  > "nodes.dat"
              }
              corner[q] = id[key]
            }
            printf "303 1 0 0 0 0 %d %d %d\n", corner[0], corner[1], corner[2] > "mesh.dat"
            printf "303 1 0 0 0 0 %d %d %d\n", corner[0], corner[2], corner[3] > "mesh.dat"
            printf "%d %d\n%d %d\n", c + 1, f, c + 1, f > "faces.txt"
          }
      }
  }'
}

# cubes_deck MODE: globalSim.dat, charge.call, timeSteps.dat, chargeLimit.dat and environments.dat
# of cubes charging in the dark for 30 s in steps of 1 s, in a trace of plasma, a record after the
# first step and the last. MODE: alone (surface charging only), shared (one matrix beside the field
# solver, whose one short step leaves every surface step to the end of the run) or own (each
# chassis its own matrix beside the field solver, "SharedSurfaceMatrix = False").
cubes_deck() {
  local mode=$1 fem=FALSE
  [[ $mode != alone ]] && fem=TRUE
  printf 'FEM %s\nSurface TRUE 29\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\n' "$fem" \
    > globalSim.dat
  printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n' > charge.call
  [[ $mode == own ]] && echo "SharedSurfaceMatrix = False" >> charge.call
  if [[ $mode != alone ]]; then
    box_mesh
    box_deck
  fi
  printf 'SEY 1\nEnvironments 1 0 0 0 1\nMaxwellian electrons\nDensity 1e-6\nTemperature 1\n'\
'Species 1 0 1 1\n' > environments.dat
  printf 'a = 1\nb = 1\nN = 30\nT = 30\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
  printf 'Limits\nStability 3\n' > chargeLimit.dat
}

# cube_materials KIND:TRIBO ...: materials_defined.dat of one material per cube, "Cube1", "Cube2",
# ...: KIND al (aluminium) or kapton (Kapton 0.1 mm thick, relative permittivity 3.5, without bulk
# conduction, so that what a current brings stays on top), under a tribo current TRIBO [A/m^2].
cube_materials() {
  local c=0 spec kind tribo values k v
  {
    echo "Materials $#"
    for spec in "$@"; do
      c=$((c + 1))
      kind=${spec%%:*} tribo=${spec#*:}
      echo "Material Name: Cube$c"
      values="1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 0 1e16 2700 0"
      [[ $kind == kapton ]] && values="3.5 1e-4 0 7 2.1 0.15 71.2 0.6 312 1.77 0.455 140 0 1e16 1420 0"
      k=1
      for v in $values; do
        echo "Value$k $v"
        k=$((k + 1))
      done
      echo "Tribo $tribo"
    done
  } > materials_defined.dat
}

# cube_chassis R12 R23 R13: chassis_defined.dat of three chassis, one per cube, the resistors
# [ohm] between them (1e12 or more: none); elements_chassis.dat and elements_materials.dat from
# faces.txt, each cube on its own chassis and of its own material.
cube_chassis() {
  printf 'header\nchassis 1\n1e12 %s %s 0\nchassis 2\n%s 1e12 %s 0\nchassis 3\n%s %s 1e12 0\n' \
    "$1" "$3" "$1" "$2" "$3" "$2" > chassis_defined.dat
  awk '{ print "e " $1 > "elements_chassis.dat"; print "Cube" $1 " 0 1 0 0" }' faces.txt \
    > elements_materials.dat
}
