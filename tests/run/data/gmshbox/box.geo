// A 0.2 m x 0.1 m x 0.1 m box meshed with unstructured tetrahedra. The six sides are the physical
// surfaces 1 (x low), 2 (x high), 3 (y low), 4 (y high), 5 (z low), 6 (z high); the volume is 1.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 0.2, 0.1, 0.1};
Mesh.CharacteristicLengthMin = 0.014;
Mesh.CharacteristicLengthMax = 0.014;
Physical Surface(1) = {1};
Physical Surface(2) = {2};
Physical Surface(3) = {3};
Physical Surface(4) = {4};
Physical Surface(5) = {5};
Physical Surface(6) = {6};
Physical Volume(1) = {1};
