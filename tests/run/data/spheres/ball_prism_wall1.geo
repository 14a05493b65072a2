// A conducting ball of radius 1 (volume 1, the craft's structure, in tetrahedra) inside a
// concentric grounded sphere of radius 3; the space between (volume 2) in prisms: the ball's
// triangles extruded along their normals in 6 layers. Physical surface 1 is the grounded wall, 2
// and 3 the ball's upper (z > 0) and lower halves, two boundaries meeting at the equator: the
// boundary faces of charge.bnd (written by boundary number, the wall first) then come in another
// order than the surface elements of mesh.dat (the ball first).
Mesh.CharacteristicLengthMin = 0.35;
Mesh.CharacteristicLengthMax = 0.35;
Point(1) = {0, 0, 0};
Point(2) = {1, 0, 0};
Point(3) = {0, 1, 0};
Point(4) = {0, 0, 1};
Point(5) = {-1, 0, 0};
Point(6) = {0, -1, 0};
Point(7) = {0, 0, -1};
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
Surface Loop(9) = {1:8};
Volume(9) = {9};
out[] = Extrude { Surface{1:8}; Layers{ {1, 1, 1, 1, 1, 1}, {0.1, 0.3, 0.6, 1.0, 1.5, 2.0} };
                  Using Index[0]; Recombine; };
Physical Volume(1) = {9};
Physical Volume(2) = {out[1], out[6], out[11], out[16], out[21], out[26], out[31], out[36]};
Physical Surface(2) = {1:4};
Physical Surface(3) = {5:8};
Physical Surface(1) = {out[0], out[5], out[10], out[15], out[20], out[25], out[30], out[35]};
