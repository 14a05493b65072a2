// The space between a sphere of radius 1 (the craft, physical surface 1) and a concentric
// sphere of radius 3 (the grounded wall, physical surface 2), in tetrahedra of 0.12 m at the
// craft growing to 0.92 m at the wall.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 3};
Sphere(2) = {0, 0, 0, 1};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
s() = Boundary{ Volume{3}; };
Physical Volume(1) = {3};
Physical Surface(1) = {s(1)};
Physical Surface(2) = {s(0)};
Field[1] = Distance;
Field[1].SurfacesList = {s(1)};
Field[2] = MathEval;
Field[2].F = "0.12 + 0.4 * F1";
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
