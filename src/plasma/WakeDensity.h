#pragma once
// Wake-reduced plasma density behind a structure that the plasma drifts past.
//
// At a point p the density of one environment is reduced by the fraction of its velocity
// distribution (a Maxwellian of the environment's temperature, drifting past the structure with
// velocity Vd) whose particles come from directions that the surface elements leave open. A
// particle of thermal velocity -v u reaches p with velocity Vd - v u, so it came along
// w = v u - Vd: the ray from p along w is traced (the Maxwellian weighs u and -u alike).
// Directions are binned into 7 azimuth by 7 polar cells and speeds into 20 bins up to five thermal
// speeds; a ray is 10000 mesh length units long.

#include <array>
#include <iosfwd>
#include <vector>

#include "core/MeshTypes.h"
#include "core/PlasmaEnvironment.h"
#include "numerics/VectorGeometry.h"
#include "plasma/SurfaceEnvironments.h"

// Smallest wake factor stored: a point with every direction blocked keeps a trace of plasma.
inline constexpr double wakeFactorFloor = 0.001;

// The structure as the rays see it: the twelve triangles of its bounding box, then its elements.
// The elements are searched through a bounding-volume tree that only skips elements a ray cannot
// reach; the answer is the one of testing every element in turn.
class WakeObstacle {
public:
  enum class Search { tree, scan };

  // Elements are three node numbers each, counted from 1 into surfaceNodes; an element with a
  // number outside the node list is left out. The tables are copied.
  WakeObstacle(const NodeList& surfaceNodes,
               const std::vector<std::array<int, 3>>& surfaceTriangles,
               const std::vector<Triangle>& boxTriangles, Search search = Search::tree);

  // 1 when the segment from p to p + 10000 u crosses no element, 0 otherwise. Elements are tested
  // only when the segment crosses a box triangle: a segment that stays inside the box or passes
  // it by is open.
  double DirectionUnblocked(const Point3& p, const Point3& u) const;

  struct Face {
    Point3 v0, e1, e2;  // first vertex and the two edges from it
  };
  struct TreeNode {
    Point3 lower, upper;  // padded bounds of the node's elements
    int first = 0;        // leaf: first entry of order_; inner: index of the left child
    int count = 0;        // leaf: number of elements; 0 for an inner node
    int right = 0;        // inner: index of the right child
  };

private:
  bool CrossesBox(const Point3& a, const Point3& b) const;
  bool CrossesElement(const Point3& a, const Point3& b) const;
  int Build(int begin, int end, const std::vector<Point3>& centroids,
            const std::vector<std::array<Point3, 3>>& corners);

  std::vector<Face> box_;
  std::vector<Face> faces_;
  std::vector<int> order_;  // element indices grouped by leaf
  std::vector<TreeNode> tree_;
  double pad_ = 0.0;
  Search search_;
};

// The drifting Maxwellian of one environment, discretised once for every point.
class WakeDistribution {
public:
  // temperature [eV], mass [kg] of one particle, drift [m/s] of the plasma past the structure.
  WakeDistribution(double temperature, double mass, const Vector& drift);

  // The fraction of the distribution at p that the obstacle leaves open, at most 1 (before the
  // floor). Without thermal speed (a temperature of 0, or no finite speed) the fraction is not
  // defined and the density is left unreduced: 1.
  double Factor(const WakeObstacle& obstacle, const Point3& p) const;

private:
  struct Term {
    int cell;       // azimuth cell * 7 + polar cell of the arrival direction w
    double weight;  // v^2 exp(-v^2/vth^2) dphi dv dtheta sin(theta)
  };
  bool defined_ = false;
  std::vector<Point3> directions_;  // the 49 cell-centre directions u
  std::vector<Term> terms_;         // in azimuth, polar, speed order
  double normalisation_ = 1.0;      // (pi vth^2)^1.5
};

// The wake factor of environment `environment` at p: 1 without drift or when the environment's
// wake factor is 0.
double WakeReducedDensity(const SurfaceEnvironments& surface, const WakeObstacle& obstacle,
                          double time, const Point3& p, int environment);

// Factors of every environment (rows) at every node (columns), floored at wakeFactorFloor. Node j
// is computed by the compute process whose ComputeIndex() is j modulo computeCount; afterwards
// every compute process holds every row. Progress lines go to `log`. Collective on computeComm.
std::vector<std::vector<double>> ComputeWakeDensityFactors(const SurfaceEnvironments& surface,
                                                           const WakeObstacle& obstacle,
                                                           double time, const NodeList& nodes,
                                                           std::ostream& log);
