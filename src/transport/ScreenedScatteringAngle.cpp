#include "transport/ScreenedScatteringAngle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

ScreenedCoulombAngle::ScreenedCoulombAngle()
    : screeningHolder(make_c2<c2_const_plugin_function_p>()),
      slopeLine(make_c2<c2_linear_p>(0.0, 0.0, 0.0)) {
  rootFunction = make_c2<c2_diff_p>(make_c2<c2_quadratic_p>(0.0, 0.0, 0.0, 1.0),
                                    make_c2<c2_product_p>(slopeLine, screeningHolder));
}

namespace {
// Unplugs the screening function however the solution ends.
struct Unplug {
  c2_const_plugin_function_p& holder;
  ~Unplug() { holder.unplug(); }
};
}  // namespace

ScatteringSolution ScreenedCoulombAngle::Solve(const c2_ptr& phi, double au, double eps,
                                               double beta,
                                               const std::function<bool(double)>& insideNuclei) {
  ScatteringSolution s;
  // Starting estimate of x1: a fit at low energy, the Coulomb (phi = 1) value at high energy.
  double x0;
  if (eps < 5.0) {
    const double l = std::log(eps);
    const double h = std::exp(-((((3.517e-4 * l + 0.01401) * l + 0.2393) * l + 2.734) * l + 2.22));
    const double b2 = 0.5 * beta * beta;
    x0 = std::sqrt(b2 + std::sqrt(b2 * b2 + h));
  } else {
    const double c = 0.5 / eps;
    x0 = c + std::sqrt(c * c + beta * beta);
    if (insideNuclei(x0 * au)) {
      s.outcome = ScatteringSolution::Outcome::nuclearCollision;
      return s;
    }
  }
  slopeLine->reset_line(0.0, 0.0, au / eps);
  screeningHolder->plug(phi);
  const Unplug unplug{*screeningHolder};

  s.xmin = phi->xmin();
  s.xmax = std::min(phi->xmax(), 10.0 * x0 * au);
  s.xstart = std::min(phi->xmax(), x0 * au);
  s.target = beta * beta * au * au;
  if (beta == 0.0) {
    // Head-on: the particles meet on the line of centres and turn straight back. (D has its
    // trivial root at r = 0 then, which the search would return.)
    s.sinPsi = 0.0;
    s.cosPsi = 1.0;
    return s;
  }
  int error = 0;
  const double root = rootFunction->find_root(s.xmin, s.xmax, s.xstart, s.target, &error);
  s.x1 = root / au;
  if (error || !std::isfinite(root)) {
    s.fxmin = phi(s.xmin);
    s.fxmax = phi(s.xmax);
    s.outcome = ScatteringSolution::Outcome::rootNotFound;
    return s;
  }
  const double x1 = s.x1;
  // The integrand at the turning point, from the slope of the reduced screening function there.
  double dphi = 0.0;
  phi->value_at(root, &dphi, nullptr);
  const double lambda0 =
      1.0 / std::sqrt(0.5 + beta * beta / (2.0 * x1 * x1) - dphi * au / (2.0 * eps));
  constexpr std::array<double, 4> nodes = {0.98302349, 0.84652241, 0.53235309, 0.18347974};
  constexpr std::array<double, 4> weights = {0.03472124, 0.14769029, 0.23485003, 0.18602489};
  double sum = (lambda0 + 1.0) / 30.0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double u = x1 / nodes[i];
    sum += weights[i] / std::sqrt(1.0 - phi(u * au) / (eps * u) - beta * beta / (u * u));
  }
  s.alpha = beta * std::numbers::pi * sum / x1;
  const double psi = std::atan2(std::sin(s.alpha), 1.0 + std::cos(s.alpha));
  s.sinPsi = std::sin(psi);
  s.cosPsi = std::cos(psi);
  return s;
}

RecoilTransfer RecoilEnergy(double energy, double restEnergy, double a1, double a2, double cosPsi) {
  const double weighted = (energy / restEnergy + 1.0) * a1;
  const double sum = a2 + weighted;
  return {weighted, energy * 4.0 * weighted * a2 * cosPsi * cosPsi / (sum * sum)};
}
