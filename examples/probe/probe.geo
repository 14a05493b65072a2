// A spherical probe of 1 mm radius at the centre of a sphere of plasma of 15 mm radius, meshed
// with tetrahedra of about 0.4 mm at the probe growing to 4 mm at the outer sphere. Physical
// surfaces: 1 the outer sphere, 2 the probe; volume 1 the plasma between.
//   gmsh -3 -o probe.msh probe.geo
//   python3 ../../tools/msh2charge.py probe.msh .
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 0.015};
Sphere(2) = {0, 0, 0, 0.001};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Field[1] = MathEval;
Field[1].F = "0.0004 + 0.3 * (Sqrt(x*x + y*y + z*z) - 0.001)";
Background Field = 1;
Mesh.CharacteristicLengthMax = 0.004;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.CharacteristicLengthFromPoints = 0;
Physical Surface(1) = {1};
Physical Surface(2) = {2};
Physical Volume(1) = {3};
