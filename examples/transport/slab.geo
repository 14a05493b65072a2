// A dielectric slab of 20 mm x 20 mm x 10 mm meshed with prisms: triangles in the x-y plane
// extruded in 5 layers along z. Physical surfaces: 1 to 4 the sides, 5 the bottom electrode
// (z = 0), 6 the top electrode (z = 10 mm); volume 1 the slab. Lengths in mm.
//   gmsh -3 -o slab.msh slab.geo
//   python3 ../../tools/msh2charge.py slab.msh . --scale 0.001
Point(1) = {0, 0, 0, 5}; Point(2) = {20, 0, 0, 5}; Point(3) = {20, 20, 0, 5};
Point(4) = {0, 20, 0, 5};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4};
Plane Surface(1) = {1};
out[] = Extrude {0, 0, 10} { Surface{1}; Layers{5}; Recombine; };
Physical Surface(1) = {out[2]};
Physical Surface(2) = {out[3]};
Physical Surface(3) = {out[4]};
Physical Surface(4) = {out[5]};
Physical Surface(5) = {1};
Physical Surface(6) = {out[0]};
Physical Volume(1) = {out[1]};
