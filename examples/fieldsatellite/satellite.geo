// The satellite of examples/satellite (an aluminium cube of 1 m side, Kapton on its top and
// bottom faces) in the middle of a grounded box of 4 m side: the field solver meshes the space
// between them, and the craft is the hole in that mesh.
//   gmsh -3 -format msh2 -o satellite.msh satellite.geo
//   python3 ../../tools/msh2charge.py satellite.msh .
//   python3 ../../tools/msh2charge.py satellite.msh . --surface Aluminium Kapton Kapton -
SetFactory("OpenCASCADE");
Box(1) = {-2, -2, -2, 4, 4, 4};
Box(2) = {-0.5, -0.5, -0.5, 1, 1, 1};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Mesh.CharacteristicLengthMin = 0.34;
Mesh.CharacteristicLengthMax = 1.0;
Physical Surface(1) = {7, 8, 10, 12};  // the craft's four sides: Aluminium
Physical Surface(2) = {9};            // its top (z = +0.5): Kapton, sunlit
Physical Surface(3) = {11};           // its bottom (z = -0.5): Kapton, dark
Physical Surface(4) = {1, 2, 3, 4, 5, 6};  // the box, held at 0 V
Physical Volume(1) = {3};
