// An eighth of the space between a sphere of radius 1 (physical surface 2) and a concentric
// sphere of radius 2.4 (physical surface 3), cut by the planes x = 0, y = 0 and z = 0 (physical
// surface 1), in tetrahedra of about 0.12 m: vacuum from 1 to 1.4 (physical volume 1), a
// dielectric shell from 1.4 to 1.8 (physical volume 2) and vacuum again from 1.8 to 2.4 (physical
// volume 3). A radial field crosses none of the planes: with them insulating, the eighth holds the
// field of the whole.
//   gmsh -3 -format msh41 layered_shell.geo -o layered_shell.msh
SetFactory("OpenCASCADE");
R = 2.4;
Sphere(1) = {0, 0, 0, R, 0, Pi/2, Pi/2};
Sphere(2) = {0, 0, 0, 1.8, 0, Pi/2, Pi/2};
Sphere(3) = {0, 0, 0, 1.4, 0, Pi/2, Pi/2};
Sphere(4) = {0, 0, 0, 1, 0, Pi/2, Pi/2};
BooleanDifference(5) = { Volume{1}; Delete; }{ Volume{2}; };
BooleanDifference(6) = { Volume{2}; Delete; }{ Volume{3}; };
BooleanDifference(7) = { Volume{3}; Delete; }{ Volume{4}; Delete; };
Coherence;
e = 1e-6;
planes() = Surface In BoundingBox{-e, -e, -e, e, R + e, R + e};
planes() += Surface In BoundingBox{-e, -e, -e, R + e, e, R + e};
planes() += Surface In BoundingBox{-e, -e, -e, R + e, R + e, e};
inner() = Surface In BoundingBox{-e, -e, -e, 1 + e, 1 + e, 1 + e};
shells() = Surface In BoundingBox{-e, -e, -e, 1.8 + e, 1.8 + e, 1.8 + e};
outer() = Abs(Boundary{ Volume{5}; });
outer() -= planes();
outer() -= shells();
Physical Volume(1) = {7};
Physical Volume(2) = {6};
Physical Volume(3) = {5};
Physical Surface(1) = {planes()};
Physical Surface(2) = {inner()};
Physical Surface(3) = {outer()};
Mesh.MeshSizeMin = 0.12;
Mesh.MeshSizeMax = 0.12;
