#pragma once
// Shape functions of the trilinear hexahedron and of the six-node prism on their reference
// elements, with their derivatives in the natural coordinates (xi, eta, zeta).

// N_n of hexahedron corner n = 1 ... 8 at (xi, eta, zeta); 0 for any other n. Corner signs:
// 1 (-,-,-), 2 (+,-,-), 3 (+,+,-), 4 (-,+,-), 5 (-,-,+), 6 (+,-,+), 7 (+,+,+), 8 (-,+,+).
double HexShapeFunction(int n, double xi, double eta, double zeta);
// dN_n/dxi_r of hexahedron corner n = 1 ... 8, direction r = 1 (xi), 2 (eta), 3 (zeta); 0 when n
// or r is out of range.
double HexShapeDerivative(int n, int r, double xi, double eta, double zeta);

// N_n of prism node n = 1 ... 6: nodes 1-3 the triangle zeta = -1 at (xi, eta) = (0,0), (1,0),
// (0,1), nodes 4-6 the triangle zeta = +1 in the same order; 0 for any other n.
double PrismShapeFunction(int n, double xi, double eta, double zeta);
// dN_n/dxi_r of prism node n = 1 ... 6; 0 when n or r is out of range.
double PrismShapeDerivative(int n, int r, double xi, double eta, double zeta);
