// The space between a sphere of radius a = 0.5 m (the craft, physical surface 1) and a concentric
// grounded sphere of radius b = 5 m = 10 a (physical surface 2), in prisms: the inner sphere's
// triangles extruded along their normals in 12 layers growing by 1.35 from 4.4 cm.
//   gmsh -3 -format msh2 -o shell_prism_b10.msh shell_prism_b10.geo
Mesh.CharacteristicLengthMin = 0.14;
Mesh.CharacteristicLengthMax = 0.14;
Point(1) = {0, 0, 0};
Point(2) = {0.5, 0, 0};
Point(3) = {0, 0.5, 0};
Point(4) = {0, 0, 0.5};
Point(5) = {-0.5, 0, 0};
Point(6) = {0, -0.5, 0};
Point(7) = {0, 0, -0.5};
Circle(1) = {2, 1, 3};
Circle(2) = {3, 1, 5};
Circle(3) = {5, 1, 6};
Circle(4) = {6, 1, 2};
Circle(5) = {2, 1, 7};
Circle(6) = {7, 1, 5};
Circle(7) = {5, 1, 4};
Circle(8) = {4, 1, 2};
Circle(9) = {6, 1, 7};
Circle(10) = {7, 1, 3};
Circle(11) = {3, 1, 4};
Circle(12) = {4, 1, 6};
Curve Loop(1) = {1, 11, 8};
Curve Loop(2) = {2, 7, -11};
Curve Loop(3) = {3, -12, -7};
Curve Loop(4) = {4, -8, 12};
Curve Loop(5) = {5, 10, -1};
Curve Loop(6) = {-2, -10, 6};
Curve Loop(7) = {-3, -6, -9};
Curve Loop(8) = {-4, 9, -5};
For k In {1:8}
  Surface(k) = {k};
EndFor
out[] = Extrude { Surface{1:8}; Layers{ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                          {0.0442, 0.1038, 0.1844, 0.2931, 0.4399, 0.638, 0.9055, 1.2666, 1.7541,
                           2.4122, 3.3006, 4.5} };
                  Using Index[0]; Recombine; };
Physical Volume(1) = {out[1], out[6], out[11], out[16], out[21], out[26], out[31], out[36]};
Physical Surface(1) = {1:8};
Physical Surface(2) = {out[0], out[5], out[10], out[15], out[20], out[25], out[30], out[35]};
