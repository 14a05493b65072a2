#!/usr/bin/env python3
"""Writes the mesh files of a Plexa case (charge.pts, charge.elmt, charge.bnd) from a Gmsh mesh.

    gmsh -3 -o case.msh case.geo
    python3 tools/msh2charge.py case.msh my-case [--scale 0.001]

Reads Gmsh's ASCII formats 2.2 and 4.1 (gmsh -format msh2 or msh41; 4.1 is Gmsh's default).

- Volume elements: tetrahedra (Gmsh type 4), prisms (6) and hexahedra (5) become lines 504, 706
  and 808 of charge.elmt, numbered by their physical volume ("Body" k of charge.call is the
  physical volume k). An element whose corners turn the other way is written in the mirrored
  order, so that Plexa reads every element without a warning.
- Boundary faces: triangles (2) and quadrangles (3) become lines 303 and 404 of charge.bnd,
  numbered by their physical surface ("Boundary" k of charge.call is the physical surface k), each
  with the volume element that owns it. Faces are written by boundary number: a node on the edge
  between two boundaries takes the condition of the boundary listed last, so give electrodes the
  highest numbers.
- Nodes: the nodes of the volume elements, numbered from 1 in Gmsh's order, coordinates times
  --scale (Gmsh lengths in millimetres: --scale 0.001).

Elements of no physical group take the number of their geometric entity (Gmsh saves every element
when no physical group is defined), with a warning naming those entities. Pyramids and
second-order elements are refused: Plexa has no such elements (mesh with "Mesh.ElementOrder = 1"
and without pyramids).

With --surface MATERIAL... it writes the surface mesh of surface charging instead, from the
triangles of the volume mesh's physical surfaces: nodes.dat, mesh.dat (each triangle turned to
face out of the vehicle: each closed piece out of the region it encloses, whichever side the volume
mesh lies on; an open piece away from the volume elements that own it), elements_materials.dat
(physical surface k takes the k-th material name, as named in materials_defined.dat; "-" leaves
physical surface k out, such as the walls of the box around the craft) and elements_chassis.dat
(one chassis).
"""
import argparse
import os
import sys

VOLUME_KINDS = {4: ("504", 4), 6: ("706", 6), 5: ("808", 8)}
FACE_KINDS = {2: ("303", 3), 3: ("404", 4)}
SKIPPED_KINDS = {1, 15, 8}  # lines, points, second-order lines
# Faces of each volume kind in its own corner numbering: triangles and quadrangles.
ELEMENT_FACES = {
    4: [(0, 1, 2), (0, 1, 3), (1, 2, 3), (0, 2, 3)],
    6: [(0, 1, 2), (3, 4, 5), (0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)],
    8: [(0, 1, 2, 3), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)],
}


class MeshError(Exception):
    pass


def tokens_of(lines, start, name):
    end = lines.index("$End" + name, start)
    return lines[start + 1:end]


def read_msh2(lines):
    nodes, elements = {}, []
    i = lines.index("$Nodes")
    for line in lines[i + 2:i + 2 + int(lines[i + 1])]:
        w = line.split()
        nodes[int(w[0])] = tuple(float(v) for v in w[1:4])
    i = lines.index("$Elements")
    for line in lines[i + 2:i + 2 + int(lines[i + 1])]:
        w = [int(v) for v in line.split()]
        kind, tags = w[1], w[2]
        physical = w[3] if tags >= 1 else 0
        entity = w[4] if tags >= 2 else physical
        elements.append((kind, physical if physical > 0 else entity, w[3 + tags:], physical > 0))
    return nodes, elements


def read_msh4(lines):
# Physical group of every geometric entity, from $Entities (the first group it belongs to).
    physical = {}
    if "$Entities" in lines:
        body = tokens_of(lines, lines.index("$Entities"), "Entities")
        counts = [int(v) for v in body[0].split()]
        row = 1
        for dim in range(4):
            for _ in range(counts[dim]):
                w = body[row].split()
                row += 1
                tag = int(w[0])
                at = 4 if dim == 0 else 7  # points: tag x y z; others: tag and a bounding box
                groups = [int(v) for v in w[at + 1:at + 1 + int(w[at])]]
                if groups:
                    physical[(dim, tag)] = abs(groups[0])
    nodes = {}
    body = tokens_of(lines, lines.index("$Nodes"), "Nodes")
    blocks = int(body[0].split()[0])
    row = 1
    for _ in range(blocks):
        w = body[row].split()
        parametric, count = int(w[2]), int(w[3])
        if parametric:
            raise MeshError("parametric node coordinates are not read: save without them")
        tags = [int(body[row + 1 + k]) for k in range(count)]
        for k, tag in enumerate(tags):
            nodes[tag] = tuple(float(v) for v in body[row + 1 + count + k].split()[:3])
        row += 1 + 2 * count
    elements = []
    body = tokens_of(lines, lines.index("$Elements"), "Elements")
    blocks = int(body[0].split()[0])
    row = 1
    for _ in range(blocks):
        dim, entity, kind, count = (int(v) for v in body[row].split())
        grouped = (dim, entity) in physical
        number = physical.get((dim, entity), entity)
        for k in range(count):
            w = [int(v) for v in body[row + 1 + k].split()]
            elements.append((kind, number, w[1:], grouped))
        row += 1 + count
    return nodes, elements


def read_msh_grouped(path):
    with open(path) as f:
        lines = [line.strip() for line in f]
    if "$MeshFormat" not in lines:
        raise MeshError("no $MeshFormat section: not a Gmsh mesh in ASCII form")
    version, binary = lines[lines.index("$MeshFormat") + 1].split()[:2]
    if binary != "0":
        raise MeshError("a binary mesh: save it in ASCII (gmsh -format msh41 or msh2)")
    if version.startswith("2."):
        return read_msh2(lines)
    if version.startswith("4."):
        return read_msh4(lines)
    raise MeshError(f"mesh format {version}: only 2.2 and 4.1 are read")


def read_msh(path):
    """The nodes and the elements (kind, number, corners) of a mesh, and the numbers of the
    volumes and of the surfaces whose elements belong to no physical group (so are numbered by
    their geometric entity)."""
    nodes, grouped = read_msh_grouped(path)
    elements = [(kind, number, corners) for kind, number, corners, _ in grouped]
    ungrouped = {"volume": sorted({n for k, n, _, g in grouped if not g and k in VOLUME_KINDS}),
                 "surface": sorted({n for k, n, _, g in grouped if not g and k in FACE_KINDS})}
    return nodes, elements, ungrouped


def numbers_text(numbers):
    text = ", ".join(str(n) for n in numbers[:8])
    return text + (", ..." if len(numbers) > 8 else "")


def warn_ungrouped(path, ungrouped, what):
    """Gmsh saves every element of a mesh without physical groups, numbered by its geometric
    entity: the case then runs on numbers nobody chose, so say which and how to choose them."""
    for kind, group in (("volume", "Physical Volume"), ("surface", "Physical Surface")):
        if ungrouped[kind] and kind in what:
            print(f"msh2charge: {path}: warning: the elements of geometric {kind} "
                  f"{numbers_text(ungrouped[kind])} belong to no physical group, so their "
                  f"{what[kind]} numbers are Gmsh's geometric entity numbers; define {group} "
                  f"groups in the .geo file to number them", file=sys.stderr)


def triple(p, a, b, c, d):
    u = [p[b][k] - p[a][k] for k in range(3)]
    v = [p[c][k] - p[a][k] for k in range(3)]
    w = [p[d][k] - p[a][k] for k in range(3)]
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
            u[2] * (v[0] * w[1] - v[1] * w[0]))


def right_handed(nodes, corners):
    """The corners in an order whose corner edges turn right-handed, as Plexa reads them: a
    tetrahedron by its first corner, a prism or hexahedron by its bottom ring and the top above."""
    p = [nodes[n] for n in corners]
    if len(corners) == 4:
        return corners if triple(p, 0, 1, 2, 3) > 0 else [corners[i] for i in (0, 2, 1, 3)]
    ring = len(corners) // 2
    if triple(p, 0, 1, ring - 1, ring) > 0:
        return corners
    bottom, top = corners[:ring], corners[ring:]
    return [bottom[0]] + bottom[:0:-1] + [top[0]] + top[:0:-1]


def convert(path, out, scale=1.0):
    nodes, elements, ungrouped = read_msh(path)
    warn_ungrouped(path, ungrouped, {"volume": "\"Body\"", "surface": "\"Boundary\""})
    volumes, faces = [], []
    for kind, number, corners in elements:
        if kind in VOLUME_KINDS:
            volumes.append((kind, number, corners))
        elif kind in FACE_KINDS:
            faces.append((kind, number, corners))
        elif kind == 7:
            raise MeshError("the mesh holds pyramids, which Plexa does not read")
        elif kind not in SKIPPED_KINDS:
            raise MeshError(f"Gmsh element type {kind} is not read (second-order elements?)")
    if not volumes:
        raise MeshError("no tetrahedra, prisms or hexahedra: mesh in 3D (gmsh -3)")
    used = sorted({n for _, _, corners in volumes for n in corners})
    number = {n: k + 1 for k, n in enumerate(used)}
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "charge.pts"), "w") as f:
        for n in used:
            x, y, z = (scale * v for v in nodes[n])
            f.write(f"{number[n]} -1 {x:.10g} {y:.10g} {z:.10g}\n")
    owner = {}
    with open(os.path.join(out, "charge.elmt"), "w") as f:
        for k, (kind, volume, corners) in enumerate(volumes, start=1):
            code, count = VOLUME_KINDS[kind]
            corners = right_handed(nodes, corners[:count])
            for face in ELEMENT_FACES[count]:
                owner.setdefault(frozenset(corners[j] for j in face), k)
            f.write(f"{k} {volume} {code} " + " ".join(str(number[n]) for n in corners) + "\n")
    with open(os.path.join(out, "charge.bnd"), "w") as f:
        for k, (kind, boundary, corners) in enumerate(sorted(faces, key=lambda t: t[1]), start=1):
            code, count = FACE_KINDS[kind]
            corners = corners[:count]
            parent = owner.get(frozenset(corners))
            if parent is None:
                raise MeshError(f"a face of physical surface {boundary} is on no volume element")
            f.write(f"{k} {boundary} {parent} 0 {code} " +
                    " ".join(str(number[n]) for n in corners) + "\n")
    return len(used), len(volumes), len(faces)


def surface_pieces(triangles):
    """The connected pieces of the triangles (lists of indices), each with whether it is closed:
    every edge of a closed piece is on exactly two of its triangles."""
    on_edge = {}
    for k, corners in enumerate(triangles):
        for i in range(3):
            on_edge.setdefault(frozenset((corners[i], corners[(i + 1) % 3])), []).append(k)
    seen, pieces = [False] * len(triangles), []
    for start in range(len(triangles)):
        if seen[start]:
            continue
        seen[start], piece, closed = True, [start], True
        for k in piece:  # grows while walked
            corners = triangles[k]
            for i in range(3):
                sharing = on_edge[frozenset((corners[i], corners[(i + 1) % 3]))]
                closed = closed and len(sharing) == 2
                for j in sharing:
                    if not seen[j]:
                        seen[j] = True
                        piece.append(j)
        pieces.append((piece, closed))
    return pieces, on_edge


def turned_alike(triangles, piece, on_edge):
    """Turns the triangles of a closed piece like its first one (a neighbour runs a shared edge the
    other way); false when the piece cannot be turned alike (a one-sided surface)."""
    done = {piece[0]}
    stack = [piece[0]]
    while stack:
        k = stack.pop()
        a = triangles[k]
        for i in range(3):
            u, v = a[i], a[(i + 1) % 3]
            for j in on_edge[frozenset((u, v))]:
                if j == k:
                    continue
                b = triangles[j]
                same_way = any(b[m] == u and b[(m + 1) % 3] == v for m in range(3))
                if j in done:
                    if same_way:
                        return False
                    continue
                if same_way:
                    triangles[j] = [b[0], b[2], b[1]]
                done.add(j)
                stack.append(j)
    return True


def enclosed_volume(nodes, triangles, piece):
    """The volume a closed piece encloses, positive when its triangles face out of it."""
    total = 0.0
    for k in piece:
        a, b, c = (nodes[n] for n in triangles[k])
        total += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]))
    return total / 6.0


def convert_surface(path, out, materials, scale=1.0):
    nodes, elements, ungrouped = read_msh(path)
    warn_ungrouped(path, ungrouped, {"surface": "material"})
    volumes = [(k, c) for k, _, c in elements if k in VOLUME_KINDS]
    if any(k == 3 for k, _, _ in elements):
        raise MeshError("surface charging reads triangles only: mesh the surfaces without "
                        "recombination")
    triangles = []
    for kind, boundary, corners in elements:
        if kind != 2:
            continue
        if boundary < 1 or boundary > len(materials):
            surfaces = sorted({b for k, b, _ in elements if k == 2})
            if boundary in ungrouped["surface"]:
                raise MeshError(
                    f"geometric surface {boundary} belongs to no physical group and has no "
                    f"material ({len(materials)} named): define Physical Surface groups in the "
                    f".geo file and name one material (or \"-\") for each group in order, or "
                    f"name one for each of the surfaces {numbers_text(surfaces)}")
            raise MeshError(f"physical surface {boundary} has no material: {len(materials)} "
                            f"named, for the physical surfaces {numbers_text(surfaces)}; name one "
                            f"material for each in order, \"-\" to leave one out")
        if materials[boundary - 1] != "-":
            triangles.append((boundary, list(corners[:3])))
    if not triangles:
        raise MeshError("no triangles of a physical surface with a material")
    # The node of the owning element that is not on the face: the face turns away from it.
    inside = {}
    for kind, corners in volumes:
        count = VOLUME_KINDS[kind][1]
        corners = corners[:count]
        for face in ELEMENT_FACES[count]:
            if len(face) != 3:
                continue
            key = frozenset(corners[j] for j in face)
            inside.setdefault(key, next(n for n in corners if n not in key))
    corners_of = []
    for boundary, corners in triangles:
        opposite = inside.get(frozenset(corners))
        if opposite is None:
            raise MeshError(f"a triangle of physical surface {boundary} is on no volume "
                            "element: mesh in 3D (gmsh -3)")
        p = [nodes[n] for n in corners] + [nodes[opposite]]
        if triple(p, 0, 1, 2, 3) > 0:  # the owner lies on the side the normal points to
            corners = [corners[0], corners[2], corners[1]]
        corners_of.append(corners)
    # A closed piece faces out of the region it encloses, the vehicle, whichever side the volume
    # mesh lies on: the space around a craft owns the faces of its hull from outside, and facing
    # out of their owners would turn them into the craft. An open piece (a panel, an edge) keeps
    # the side away from its owners.
    pieces, on_edge = surface_pieces(corners_of)
    for piece, closed in pieces:
        if not closed:
            continue
        if not turned_alike(corners_of, piece, on_edge):
            raise MeshError("a closed surface that cannot be turned one way (one-sided)")
        if enclosed_volume(nodes, corners_of, piece) < 0:
            for k in piece:
                a = corners_of[k]
                corners_of[k] = [a[0], a[2], a[1]]
    used = sorted({n for c in corners_of for n in c})
    number = {n: k + 1 for k, n in enumerate(used)}
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "nodes.dat"), "w") as f:
        f.write("Nodes\nid x y z kind word\n")
        for n in used:
            x, y, z = (scale * v for v in nodes[n])
            f.write(f"{number[n]} {x:.10g} {y:.10g} {z:.10g} 1 node\n")
    with open(os.path.join(out, "mesh.dat"), "w") as f, \
            open(os.path.join(out, "elements_materials.dat"), "w") as m, \
            open(os.path.join(out, "elements_chassis.dat"), "w") as c:
        f.write("Surface mesh written by msh2charge.py\n")
        f.write("one triangle a line: six fields, then its three node numbers\n")
        f.write("corners turn anticlockwise seen from outside\n")
        for (boundary, _), corners in zip(triangles, corners_of):
            f.write("303 1 0 0 0 0 " + " ".join(str(number[n]) for n in corners) + "\n")
            m.write(f"{materials[boundary - 1]} 0 1 0 0\n")
            c.write("element 1\n")
    return len(used), len(triangles)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mesh", help="Gmsh mesh file (.msh, ASCII 2.2 or 4.1)")
    parser.add_argument("out", nargs="?", default=".", help="case directory (default: .)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="factor from Gmsh's lengths to metres (default 1)")
    parser.add_argument("--surface", nargs="+", metavar="MATERIAL",
                        help="write the surface-charging mesh; physical surface k takes the k-th "
                             "material (\"-\": left out)")
    args = parser.parse_args()
    try:
        if args.surface:
            counts = convert_surface(args.mesh, args.out, args.surface, args.scale)
            print("%d nodes, %d surface triangles written to %s" % (counts + (args.out,)))
        else:
            counts = convert(args.mesh, args.out, args.scale)
            print("%d nodes, %d volume elements, %d boundary faces written to %s" %
                  (counts + (args.out,)))
    except (MeshError, OSError, ValueError, IndexError) as problem:
        sys.exit(f"msh2charge: {args.mesh}: {problem}")


if __name__ == "__main__":
    main()
