# Field coupling (a positive second number on chargeLimit.dat line 5) has surface charging take
# its element fields from the field solver. Without a field solver to hand them over the flag is
# cleared with a warning, once, and the surface computes its own fields: the satellite example,
# shortened, records the same results as without the line. Left set, the surface would step with
# no element field at all, and its dark Kapton would charge the wrong way.
#
# With the field solver on, the field coupling of examples/fieldsatellite: the surface steps take
# the field solver's field at the potentials they start from (never a step or two late), each
# element's field from the vacuum side of its face, with the flux the field solution holds there.
source "$(dirname "$0")/lib.sh"
procs=$1
data="$source_dir/tests/run/data/fieldcoupling"

satellite() {  # satellite DIRECTORY-VARIABLE [LINE-5]
  enter_new_case
  cp "$source_dir/examples/satellite/"*.dat .
  printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
  [[ -n ${2:-} ]] && echo "$2" >> chargeLimit.dat
  run_plexa || fail "$1: status $? ($(head -c 300 stderr.txt))"
  printf -v "$1" '%s' "$PWD"
}

satellite plain
satellite coupled "0 1"
warning="Warning: chargeLimit.dat line 5 asks for field coupling, but the field solver is off \
(globalSim.dat line 1): field coupling is off and surface charging computes its own element fields"
expect_line "$coupled/stderr.txt" "$warning"
[[ $(grep -cxF "$warning" "$coupled/charge.out") == 1 ]] ||
  fail "the warning is not in the log once"
grep -q "femCharge field coupling is ON" "$coupled/charge.out" && fail "field coupling said ON"
cmp -s "$plain/plexaSURF_results.dat" "$coupled/plexaSURF_results.dat" ||
  fail "the results differ from the run without line 5"

# field_case MESH MATERIALS... : a new case of the satellite's decks (examples/fieldsatellite) on
# the Gmsh mesh MESH, entered; "Body 2" (the craft's own volume, when meshed) is vacuum as well.
# Without MATERIALS the surface mesh is made of the faces of the field mesh's boundaries 1 to 3
# (hexahedra's quadrangles as the two triangles the field solver cuts them into, corners 1 2 3 and
# 3 4 1), turned to face away from the origin: aluminium, then Kapton on top and bottom.
field_case() {
  local mesh=$1
  shift
  cd "$base" || exit 1
  enter_new_case
  cp -r "$source_dir/examples/fieldsatellite/." .
  rm -f README.md charge.pts charge.elmt charge.bnd nodes.dat mesh.dat elements_*.dat
  python3 "$source_dir/tools/msh2charge.py" "$mesh" . > convert.txt 2>&1 ||
    fail "$mesh: the converter failed: $(cat convert.txt)"
  if (($# > 0)); then
    python3 "$source_dir/tools/msh2charge.py" "$mesh" . --surface "$@" > convert.txt 2>&1 ||
      fail "$mesh: the converter failed: $(cat convert.txt)"
  else
    python3 - << 'PY'
points = {}
for line in open("charge.pts"):
    f = line.split()
    if len(f) >= 5:
        points[int(f[0])] = [float(x) for x in f[2:5]]
names = {1: "Aluminium", 2: "Kapton", 3: "Kapton"}
triangles = []
for line in open("charge.bnd"):
    f = line.split()
    if len(f) < 8 or int(f[1]) not in names:
        continue
    n = [int(x) for x in f[5:]]
    for t in [n[0:3]] + ([[n[2], n[3], n[0]]] if f[4] == "404" else []):
        p = [points[k] for k in t]
        u = [p[1][d] - p[0][d] for d in range(3)]
        v = [p[2][d] - p[0][d] for d in range(3)]
        normal = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        if sum(normal[d] * (p[0][d] + p[1][d] + p[2][d]) for d in range(3)) < 0:
            t = [t[0], t[2], t[1]]
        triangles.append((t, names[int(f[1])]))
number = {k: i + 1 for i, k in enumerate(sorted({k for t, _ in triangles for k in t}))}
with open("nodes.dat", "w") as out:
    out.write("Nodes\nid x y z kind word\n")
    for k, i in number.items():
        out.write("%d %r %r %r 1 node\n" % (i, *points[k]))
with open("mesh.dat", "w") as out:
    out.write("Surface mesh\none triangle a line\ncorners anticlockwise seen from outside\n")
    for t, _ in triangles:
        out.write("303 1 0 0 0 0 %d %d %d\n" % tuple(number[k] for k in t))
open("elements_materials.dat", "w").write("".join("%s 0 1 0 0\n" % m for _, m in triangles))
open("elements_chassis.dat", "w").write("element 1\n" * len(triangles))
PY
  fi
  printf 'Body 2 = 1 1\n' >> charge.call
}

# last_record: "material height potential Norm_EF" of every element in the last record of
# plexaSURF_results.dat, the height that of the element's centroid.
last_record() {
  awk 'FILENAME == "nodes.dat" { if (FNR > 2 && NF >= 4) z[$1] = $4; next }
       FILENAME == "mesh.dat" { if (FNR > 3 && NF >= 9) h[++n] = (z[$7] + z[$8] + z[$9]) / 3; next }
       /^Current time:/ { k = 0; next }
       $1 == "Aluminium" || $1 == "Kapton" { v[++k] = $1 " " h[k] " " $2 " " $3 }
       END { for (i = 1; i <= k; ++i) print v[i] }' nodes.dat mesh.dat plexaSURF_results.dat
}

base=$PWD

# The satellite at steps of up to 100 s, 20 of them over 1000 s. The sunlit Kapton loses
# photoelectrons until the field they leave against turns them back: no element rises more than
# a few volts above the space around it (at 2 s steps the highest stands at 1.7 V). A field that
# reaches the step late lets the panel swing by tens to hundreds of volts from step to step (up
# to 166 V here, 1443 V at the example's own steps).
enter_new_case
cp -r "$source_dir/examples/fieldsatellite/." .
printf 'a = 1e-3\nb = 100\nN = 20\nT = 1000\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
run_plexa || fail "steps of 100 s: status $? ($(head -c 300 stderr.txt))"
awk '$3 > 10 { print "at " $1 " s the highest surface potential is " $3 " V"; bad = 1 }
     END { exit bad }' simple_plot.dat ||
  fail "steps of 100 s: the sunlit panel rises above the few volts its photoelectrons allow"
[[ $(wc -l < simple_plot.dat) == 20 ]] || fail "steps of 100 s: $(wc -l < simple_plot.dat) steps"

# The satellite with its own volume meshed (as the field solver's surface charging needs it) and
# the same satellite as the hole in the mesh, in tetrahedra and in hexahedra, 24 steps over 200 s:
# the space around the craft is meshed alike, and the field there does not depend on what fills
# the craft, so every element ends with the same potential and the same field within 5 %. The
# fields of the dark panel and of the aluminium point into the negative craft (a field taken from
# both sides of the surface mixes in the craft's inside and turns some of them outward).
for kind in tet hex; do
  for fill in hole meshed; do
    if [[ $kind == tet ]]; then
      field_case "$data/craft_${kind}_$fill.msh" Aluminium Kapton Kapton -
    else
      field_case "$data/craft_${kind}_$fill.msh"
    fi
    printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 1\nSun = 0 0 -1\n' > timeSteps.dat
    run_plexa || fail "$kind $fill: status $? ($(head -c 300 stderr.txt))"
    last_record > "$base/$kind-$fill.txt"
  done
  cd "$base" || exit 1
  [[ -s $kind-hole.txt && $(wc -l < "$kind-hole.txt") == $(wc -l < "$kind-meshed.txt") ]] ||
    { fail "$kind: not the same elements with and without the craft's volume"; continue; }
  paste "$kind-hole.txt" "$kind-meshed.txt" | awk -v kind="$kind" '
    function off(a, b, floor) { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b
                                return d > 0.05 * s + floor }
    off($7, $3, 1) || off($8, $4, 1) {
      print kind ": element " NR ": " $3 " V, " $4 " V/m as a hole, " $7 " V, " $8 " V/m meshed"
      bad = 1 }
    END { exit bad }' || fail "$kind: the craft's own volume changes its elements"
  # On hexahedra an aluminium side's edge nodes are held at the more negative Kapton's potential
  # beside them (Surf_I_Charge), which turns the field of the elements along the edge outward.
  [[ $kind == tet ]] || continue
  for fill in hole meshed; do
    awk -v what="$kind $fill" '($1 == "Aluminium" || $2 < -0.49) && $4 >= 0 { outward++ }
      END { if (outward) print what ": " outward " dark elements with an outward field"
            exit outward > 0 }' "$kind-$fill.txt" ||
      fail "$kind $fill: an element of the negative craft has its field pointing out of it"
  done
done

# Concentric spheres, the craft a sphere of radius a = 0.5 m (aluminium) in a grounded one of
# radius b = 10 a, the space between in prisms, in the dark. At potential V the craft holds
# Q = 4 pi eps0 V a b / (b - a), and the field at its surface is Q / (4 pi eps0 a^2), with a^2 =
# A / (4 pi) for the area A of the faceted surface written: some 2.22 V/m per volt, every
# element's field within 3 % of it (a field averaged over the nodes of the first layer of
# elements sees it some 17 % low).
field_case "$data/shell_prism_b10.msh" Aluminium -
sed -i '/^Boundary [34] = /d; /^Body 2 = /d; s/^Boundary 2 = .*/Boundary 2 = 0/' charge.call
printf 'a = 1e-3\nb = 10\nN = 24\nT = 200\nIntensity = 0\nSun = 0 0 -1\n' > timeSteps.dat
run_plexa || fail "spheres: status $? ($(head -c 300 stderr.txt))"
area=$(awk 'FILENAME == "nodes.dat" { if (FNR > 2) { x[$1] = $2; y[$1] = $3; z[$1] = $4 }; next }
  FNR > 3 { a = $7; b = $8; c = $9
            ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]
            vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
            cx = uy * vz - uz * vy; cy = uz * vx - ux * vz; cz = ux * vy - uy * vx
            A += sqrt(cx * cx + cy * cy + cz * cz) / 2 }
  END { print A }' nodes.dat mesh.dat)
last_record | awk -v A="$area" '
  { q = $3 * 0.5 * 5 / 4.5  # Q / (4 pi eps0)
    e = q * 4 * 3.141592653589793 / A; d = $4 - e; if (d < 0) d = -d; s = e < 0 ? -e : e
                     if (!(d <= 0.03 * s)) { print "element " NR ": " $4 " V/m at " $3 " V, not " e
                                             bad = 1 }
                     n++ }
                   END { exit bad || n == 0 }' ||
  fail "spheres: the field at the craft does not hold its charge"

finish
