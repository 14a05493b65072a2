// A small satellite: an aluminium cube of 1 m side with a Kapton panel on its top face (+z, towards
// the sun) and one on its bottom face (-z, in its shadow).
//   gmsh -3 -o satellite.msh satellite.geo
//   python3 ../../tools/msh2charge.py satellite.msh . --surface Aluminium Kapton Kapton
SetFactory("OpenCASCADE");
Box(1) = {-0.5, -0.5, -0.5, 1, 1, 1};
Mesh.CharacteristicLengthMin = 0.34;
Mesh.CharacteristicLengthMax = 0.34;
Physical Surface(1) = {1, 2, 3, 4};  // the four sides: Aluminium
Physical Surface(2) = {6};           // top (z = +0.5): Kapton, sunlit
Physical Surface(3) = {5};           // bottom (z = -0.5): Kapton, dark
Physical Volume(1) = {1};
