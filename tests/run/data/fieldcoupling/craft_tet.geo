// The craft of examples/fieldsatellite (a cube of 1 m side) in the middle of a grounded box of
// 4 m side, in tetrahedra. With meshed = 1 the craft's own volume is meshed too (physical volume
// 2, the mesh the field solver's surface charging needs); with meshed = 0 it is the hole in the
// mesh of the space around it (physical volume 1). The space is meshed alike either way.
// Physical surface 1: the craft's four sides, 2 its top (z = +0.5), 3 its bottom, 4 the box.
//   gmsh -3 -format msh2 -setnumber meshed 1 -o craft_tet_meshed.msh craft_tet.geo
//   gmsh -3 -format msh2 -setnumber meshed 0 -o craft_tet_hole.msh craft_tet.geo
SetFactory("OpenCASCADE");
If (!Exists(meshed))
  meshed = 1;
EndIf
Box(1) = {-2, -2, -2, 4, 4, 4};
Box(2) = {-0.5, -0.5, -0.5, 1, 1, 1};
v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };
Mesh.CharacteristicLengthMin = 0.3;
Mesh.CharacteristicLengthMax = 0.8;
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
box() -= all();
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
