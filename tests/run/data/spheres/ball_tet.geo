// A conducting ball of radius 1 (volume 1, the craft's structure) inside a concentric grounded
// sphere of radius 3; the space between (volume 2) in tetrahedra, fine at the ball (0.14) and
// coarser at the wall (0.45). Physical surface 1 is the ball's surface, 2 the grounded wall.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 3};
Sphere(2) = {0, 0, 0, 1};
v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };
Physical Volume(1) = {2};
Physical Volume(2) = {3};
ball() = Boundary{ Volume{2}; };
Physical Surface(1) = {ball()};
s() = Boundary{ Volume{3}; };
Physical Surface(2) = {s(0)};
Field[1] = Distance;
Field[1].SurfacesList = {ball()};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 0.14;
Field[2].SizeMax = 0.45;
Field[2].DistMin = 0;
Field[2].DistMax = 2;
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
