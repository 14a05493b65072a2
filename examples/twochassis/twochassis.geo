// The satellite of examples/satellite (chassis 1: an aluminium cube of 1 m side, Kapton on its top
// and bottom faces) and, 0.5 m off its +x side, a solar array of 1 m x 2 m x 0.1 m (chassis 2: its
// sunlit top face Kapton, its other faces aluminium). Both are meshed as volumes, so that each
// triangle has a volume element to face out of.
//   gmsh -3 -o twochassis.msh twochassis.geo
//   python3 ../../tools/msh2charge.py twochassis.msh . --surface Aluminium Kapton Kapton Aluminium Kapton
SetFactory("OpenCASCADE");
Box(1) = {-0.5, -0.5, -0.5, 1, 1, 1};
Box(2) = {1.0, -1.0, -0.05, 1, 2, 0.1};
Mesh.CharacteristicLengthMin = 0.34;
Mesh.CharacteristicLengthMax = 0.34;
Physical Surface(1) = {1, 2, 3, 4};         // the body's four sides: Aluminium
Physical Surface(2) = {6};                  // the body's top (z = +0.5): Kapton, sunlit
Physical Surface(3) = {5};                  // the body's bottom (z = -0.5): Kapton, dark
Physical Surface(4) = {7, 8, 9, 10, 11};    // the array's edges and back: Aluminium
Physical Surface(5) = {12};                 // the array's top (z = +0.05): Kapton, sunlit
Physical Volume(1) = {1};
Physical Volume(2) = {2};
