// The particle model's boundary case: the shell between a sphere of 1 m and a sphere of 0.1 m
// around the origin, about 32,000 unstructured tetrahedra. Physical surfaces 1 (inner sphere) and
// 2 (outer sphere), volume 1. Written for bench/pic/spheres_update.sh.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 1.0};
Sphere(2) = {0, 0, 0, 0.1};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Mesh.CharacteristicLengthMin = 0.02;
Mesh.CharacteristicLengthMax = 0.094;
Mesh.MinimumElementsPerTwoPi = 12;
Physical Surface(1) = Surface In BoundingBox{-0.2, -0.2, -0.2, 0.2, 0.2, 0.2};
Physical Surface(2) = Surface In BoundingBox{-1.1, -1.1, -1.1, 1.1, 1.1, 1.1};
Physical Surface(2) -= Surface In BoundingBox{-0.2, -0.2, -0.2, 0.2, 0.2, 0.2};
Physical Volume(1) = {3};
