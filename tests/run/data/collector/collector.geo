// A sphere of 1 mm radius at the centre of a 2 cm cube, meshed with tetrahedra of about 0.35 mm
// at the sphere growing to 3 mm at the walls. Physical surfaces: 1 to 6 the cube's sides, 7 the
// sphere; volume 1 the space between. Converted with tools/msh2charge.py.
SetFactory("OpenCASCADE");
Box(1) = {-0.01, -0.01, -0.01, 0.02, 0.02, 0.02};
Sphere(2) = {0, 0, 0, 0.001};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Field[1] = MathEval;
Field[1].F = "0.00035 + 0.25 * (Sqrt(x*x + y*y + z*z) - 0.001)";
Background Field = 1;
Mesh.CharacteristicLengthMax = 0.003;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.CharacteristicLengthFromPoints = 0;
Physical Surface(1) = {1};
Physical Surface(2) = {2};
Physical Surface(3) = {3};
Physical Surface(4) = {4};
Physical Surface(5) = {5};
Physical Surface(6) = {6};
Physical Surface(7) = {7};
Physical Volume(1) = {3};
