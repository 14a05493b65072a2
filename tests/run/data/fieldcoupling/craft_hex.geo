// The craft of examples/fieldsatellite (a cube of 1 m side) in the middle of a grounded box of
// 4 m side, in hexahedra: the box cut into 27 blocks along x, y, z = -0.5 and 0.5, each block
// structured. With meshed = 1 the middle block, the craft, is meshed too (physical volume 2);
// with meshed = 0 it is the hole in the mesh of the space around it (physical volume 1).
// Physical surface 1: the craft's four sides, 2 its top (z = +0.5), 3 its bottom, 4 the box.
//   gmsh -3 -format msh2 -setnumber meshed 1 -o craft_hex_meshed.msh craft_hex.geo
//   gmsh -3 -format msh2 -setnumber meshed 0 -o craft_hex_hole.msh craft_hex.geo
SetFactory("OpenCASCADE");
If (!Exists(meshed))
  meshed = 1;
EndIf
c[] = {-2, -0.5, 0.5, 2};
k = 1;
For i In {0:2}
  For j In {0:2}
    For l In {0:2}
      Box(k) = {c[i], c[j], c[l], c[i + 1] - c[i], c[j + 1] - c[j], c[l + 1] - c[l]};
      k += 1;
    EndFor
  EndFor
EndFor
BooleanFragments{ Volume{1:27}; Delete; }{}
Transfinite Curve{:} = 4;
Transfinite Surface{:};
Recombine Surface{:};
Transfinite Volume{:};
e = 1e-3;
space() = Volume In BoundingBox{-2 - e, -2 - e, -2 - e, 2 + e, 2 + e, 2 + e};
craft() = Volume In BoundingBox{-0.5 - e, -0.5 - e, -0.5 - e, 0.5 + e, 0.5 + e, 0.5 + e};
top() = Surface In BoundingBox{-0.5 - e, -0.5 - e, 0.5 - e, 0.5 + e, 0.5 + e, 0.5 + e};
bottom() = Surface In BoundingBox{-0.5 - e, -0.5 - e, -0.5 - e, 0.5 + e, 0.5 + e, -0.5 + e};
all() = Surface In BoundingBox{-0.5 - e, -0.5 - e, -0.5 - e, 0.5 + e, 0.5 + e, 0.5 + e};
sides() = all();
sides() -= top();
sides() -= bottom();
box() = Surface In BoundingBox{-2 - e, -2 - e, -2 - e, 2 + e, 2 + e, 2 + e};
inner() = Surface In BoundingBox{-2 + e, -2 + e, -2 + e, 2 - e, 2 - e, 2 - e};
box() -= inner();
Physical Surface(1) = {sides()};
Physical Surface(2) = {top()};
Physical Surface(3) = {bottom()};
Physical Surface(4) = {box()};
outside() = space();
outside() -= craft();
Physical Volume(1) = {outside()};
If (meshed)
  Physical Volume(2) = {craft()};
EndIf
