// The space between a sphere of radius 1 (the craft, physical surface 1) and a concentric
// sphere of radius 3 (the grounded wall, physical surface 2), in tetrahedra.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 3};
Sphere(2) = {0, 0, 0, 1};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
s() = Boundary{ Volume{3}; };
Physical Volume(1) = {3};
Physical Surface(1) = {s(1)};
Physical Surface(2) = {s(0)};
Mesh.CharacteristicLengthMin = 0.25;
Mesh.CharacteristicLengthMax = 0.6;
Mesh.CharacteristicLengthFromCurvature = 1;
