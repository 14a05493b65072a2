#!/usr/bin/env python3
"""Writes charge.pts, charge.elmt and charge.bnd from a Gmsh mesh in the ASCII 2.2 format.

    gmsh -3 -format msh2 -o box.msh box.geo
    python3 msh2charge.py box.msh .

Tetrahedra (Gmsh type 4) become volume elements 504 of their physical volume; triangles (type 2)
become boundary faces 303 of their physical surface, each with the tetrahedron that owns it.
Tetrahedra are reordered where needed so that (P1 - P0) . ((P2 - P0) x (P3 - P0)) > 0. Boundary
faces are listed by boundary number.
"""
import os
import sys


def read_msh(path):
    with open(path) as f:
        lines = [line.strip() for line in f]
    nodes, tets, tris = {}, [], []
    i = lines.index("$Nodes")
    for line in lines[i + 2:i + 2 + int(lines[i + 1])]:
        w = line.split()
        nodes[int(w[0])] = tuple(float(v) for v in w[1:4])
    i = lines.index("$Elements")
    for line in lines[i + 2:i + 2 + int(lines[i + 1])]:
        w = [int(v) for v in line.split()]
        kind, tags = w[1], w[2]
        physical, corners = w[3], w[3 + tags:]
        if kind == 4:
            tets.append((physical, corners))
        elif kind == 2:
            tris.append((physical, corners))
    return nodes, tets, tris


def oriented(nodes, c):
    p = [nodes[n] for n in c]
    a = [p[1][k] - p[0][k] for k in range(3)]
    b = [p[2][k] - p[0][k] for k in range(3)]
    d = [p[3][k] - p[0][k] for k in range(3)]
    volume = (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
              a[2] * (b[0] * d[1] - b[1] * d[0]))
    return c if volume > 0 else [c[0], c[1], c[3], c[2]]


def main(path, out):
    nodes, tets, tris = read_msh(path)
    number = {n: k + 1 for k, n in enumerate(sorted(nodes))}
    with open(os.path.join(out, "charge.pts"), "w") as f:
        for n in sorted(nodes):
            x, y, z = nodes[n]
            f.write(f"{number[n]} -1 {x:.10g} {y:.10g} {z:.10g}\n")
    owner = {}
    with open(os.path.join(out, "charge.elmt"), "w") as f:
        for k, (volume, c) in enumerate(tets, start=1):
            c = oriented(nodes, c)
            for face in ((0, 1, 2), (0, 1, 3), (1, 2, 3), (0, 2, 3)):
                owner.setdefault(frozenset(c[j] for j in face), k)
            f.write(f"{k} {volume} 504 " + " ".join(str(number[n]) for n in c) + "\n")
    with open(os.path.join(out, "charge.bnd"), "w") as f:
        faces = sorted(tris, key=lambda t: t[0])
        for k, (boundary, c) in enumerate(faces, start=1):
            parent = owner[frozenset(c)]
            f.write(f"{k} {boundary} {parent} 0 303 " + " ".join(str(number[n]) for n in c) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ".")
