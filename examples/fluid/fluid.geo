// A box of 1 m side meshed with 3 x 3 x 3 hexahedra. Physical surfaces: 1 (x = 0), 2 (x = 1),
// 3 (y = 0), 4 (y = 1), 5 (z = 0), 6 (z = 1); volume 1 the gas.
//   gmsh -3 -o fluid.msh fluid.geo
//   python3 ../../tools/msh2charge.py fluid.msh .
Point(1) = {0, 0, 0}; Point(2) = {1, 0, 0}; Point(3) = {1, 1, 0}; Point(4) = {0, 1, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
Transfinite Curve{1, 2, 3, 4} = 4;
Transfinite Surface{1};
Recombine Surface{1};
out[] = Extrude {0, 0, 1} { Surface{1}; Layers{3}; Recombine; };
// out[0] is the top (z = 1), out[1] the volume, out[2] to out[5] the sides on lines 1 to 4.
Physical Surface(1) = {out[5]};
Physical Surface(2) = {out[3]};
Physical Surface(3) = {out[2]};
Physical Surface(4) = {out[4]};
Physical Surface(5) = {1};
Physical Surface(6) = {out[0]};
Physical Volume(1) = {out[1]};
