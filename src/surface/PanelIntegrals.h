#pragma once
// Integrals over one flat triangular panel of uniform surface charge, the building blocks of the
// boundary-element capacitance and field matrices. The factor 1/(4 pi eps0) is left out of all.
//
// A panel list holds five points: [0] the field point P, [1..3] the corners A, B, C, [4] the unit
// normal n along which a field is taken (the normal of the element whose centroid P is). The
// panel is y(s, u) = A + s (B - A) + u (C - A) over s in [0, 1], u in [0, 1 - s]; the inner
// integral over u is done in closed form, the outer one over s by a fixed composite Simpson rule
// of 10 intervals (11 line integrals per panel, no adaptive refinement). Degenerate input gives
// infinite or NaN values for the caller to test; nothing here reports.

#include <array>

using PanelPoint = std::array<double, 3>;
using PanelList = std::array<PanelPoint, 5>;

// Zero tests of the closed forms and coincidence of points.
inline constexpr double panelTolerance = 1e-10;
// Interior points of the Simpson rule over s.
inline constexpr int panelSimpsonInterior = 9;

// What TriangleBoxComplement returns: the parts of the panel's bounding rectangle outside the
// panel as up to three corner triangles (two points when an edge lies along the rectangle: that
// part is empty), and the rectangle.
struct PanelBox {
  std::array<std::array<PanelPoint, 3>, 3> corners{};
  std::array<int, 3> cornerPoints{};  // 2 or 3 points in each corner triangle
  double xmax = 0.0;
  double xmin = 0.0;
  double ymax = 0.0;
  double ymin = 0.0;
};

double AbsoluteValue(double x);
// The integral of 1/sqrt(u^2 + v^2) over the rectangle between (0, 0) and (x, y); odd in x and in
// y, so a signed corner gives a signed contribution.
double RectangleInverseDistance(double x, double y);
// The integral of 1/R(u) for u in [0, 1 - t], R(u) = sqrt(c u^2 + b u + a).
double LineInverseDistance(double a, double b, double c, double t);
// The integral of (p + q u)/R(u)^3 for u in [0, 1 - t], R(u) = sqrt(gamma u^2 + beta u + a).
double LineInverseCube(double a, double beta, double gamma, double p, double q, double t);

// The integral of 1/|P - y| over the panel [m].
double TrianglePotentialIntegral(PanelList panel);
// The integral of n . (P - y) / |P - y|^3 over the panel; positive when P lies on the side into
// which n points (for n the panel's own normal: the solid angle the panel subtends at P).
double TriangleFieldIntegral(PanelList panel);
// Both of the above in one pass over the panel, the values bit for bit those of the two
// functions: the matrix builders need both for every pair.
std::array<double, 2> TrianglePotentialAndField(const PanelList& panel);
// The panel as a point charge at its centroid G: area (n . d) / |d|^3 with d = P - G; 0 when
// n . d is exactly 0.
double TriangleFarField(PanelList panel);
// The integral of 1/|G - y| over the panel seen from its own centroid G (entry 0 is ignored): the
// integral over the bounding rectangle (closed form) less the regular corner parts outside it.
double TriangleSelfPotential(PanelList panel);
// The bounding rectangle of a panel lying in a plane z = 0 and its corner triangles.
PanelBox TriangleBoxComplement(const PanelList& panel);
