// A conducting ball of radius 1 (volume 1, the craft's structure, its two halves) inside a
// concentric grounded sphere of radius 3; the space between (volume 2) in tetrahedra, fine at the
// ball (0.14) and coarser at the wall (0.45). Physical surfaces 1 and 2 are the ball's upper
// (z > 0) and lower halves, two boundaries meeting at the equator; 3 is the grounded wall.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 3};
Sphere(2) = {0, 0, 0, 1, 0, Pi / 2};
Sphere(3) = {0, 0, 0, 1, -Pi / 2, 0};
v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2, 3}; Delete; };
ball() = Volume In BoundingBox{-1.01, -1.01, -1.01, 1.01, 1.01, 1.01};
all() = Volume{:};
space() = all();
space() -= ball();
Physical Volume(1) = {ball()};
Physical Volume(2) = {space()};
// The disc between the halves lies in both halves' boxes: it is no boundary.
disc() = Surface In BoundingBox{-1.01, -1.01, -0.001, 1.01, 1.01, 0.001};
upper() = Surface In BoundingBox{-1.01, -1.01, -0.001, 1.01, 1.01, 1.01};
upper() -= disc();
lower() = Surface In BoundingBox{-1.01, -1.01, -1.01, 1.01, 1.01, 0.001};
lower() -= disc();
Physical Surface(1) = {upper()};
Physical Surface(2) = {lower()};
wall() = Boundary{ Volume{space()}; };
wall() -= {upper(), lower()};
Physical Surface(3) = {wall()};
Field[1] = Distance;
Field[1].SurfacesList = {upper(), lower()};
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
