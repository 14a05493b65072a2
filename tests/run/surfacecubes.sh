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
