/*
 * Evaluates the shape functions of the eight-corner hexahedron and the six-node prism, and their
 * derivatives, in closed form. The hexahedron pair works from one table of corner signs, while the
 * prism pair combines triangle coordinates with a linear factor in zeta. Nothing is stored between
 * calls, and the coordinates are not range-checked, so a point outside the reference element gets
 * the extrapolated value.
 */
#include "mesh/ShapeFunctions.h"

namespace {

constexpr int hexCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

}  // namespace

double HexShapeFunction(int n, double xi, double eta, double zeta) {
  if (n < 1 || n > 8) return 0.0;
  const int* s = hexCornerSigns[n - 1];
  // Corner 7 at (1,1,1) gives 2*2*2/8 = 1; any other corner has a zero factor there.
  return (1.0 + xi * s[0]) * (1.0 + eta * s[1]) * (1.0 + zeta * s[2]) / 8.0;
}

double HexShapeDerivative(int n, int r, double xi, double eta, double zeta) {
  if (n < 1 || n > 8) return 0.0;
  const int* s = hexCornerSigns[n - 1];
  // The factor of direction r is replaced by its own derivative, the corner sign, and the other
  // two stay.
  switch (r) {
    case 1:
      return s[0] * (1.0 + eta * s[1]) * (1.0 + zeta * s[2]) / 8.0;
    case 2:
      return s[1] * (1.0 + xi * s[0]) * (1.0 + zeta * s[2]) / 8.0;
    case 3:
      return s[2] * (1.0 + xi * s[0]) * (1.0 + eta * s[1]) / 8.0;
    default:
      return 0.0;
  }
}

double PrismShapeFunction(int n, double xi, double eta, double zeta) {
  // Third triangle coordinate: 1 at nodes 1 and 4, 0 on the opposite edge.
  const double l = 1.0 - xi - eta;
  switch (n) {
    case 1:
      return l * (1.0 - zeta) / 2.0;
    case 2:
      return xi * (1.0 - zeta) / 2.0;
    case 3:
      return eta * (1.0 - zeta) / 2.0;
    case 4:
      return l * (1.0 + zeta) / 2.0;
    case 5:
      return xi * (1.0 + zeta) / 2.0;
    case 6:
      return eta * (1.0 + zeta) / 2.0;
    default:
      return 0.0;
  }
}

double PrismShapeDerivative(int n, int r, double xi, double eta, double zeta) {
  // Both numbers index the table below, so they are checked before it.
  if (n < 1 || n > 6 || r < 1 || r > 3) return 0.0;
  const double l = 1.0 - xi - eta;
  // Rows: nodes 1-6; columns: d/dxi, d/deta, d/dzeta.
  const double table[6][3] = {{-(1.0 - zeta) / 2.0, -(1.0 - zeta) / 2.0, -l / 2.0},
                              {(1.0 - zeta) / 2.0, 0.0, -xi / 2.0},
                              {0.0, (1.0 - zeta) / 2.0, -eta / 2.0},
                              {-(1.0 + zeta) / 2.0, -(1.0 + zeta) / 2.0, l / 2.0},
                              {(1.0 + zeta) / 2.0, 0.0, xi / 2.0},
                              {0.0, (1.0 + zeta) / 2.0, eta / 2.0}};
  return table[n - 1][r - 1];
}
