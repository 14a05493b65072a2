/*
 * Fills six per-node vectors with the electric and magnetic source fields at one time.
 * AssembleExternalSources zeroes them, then passes both the imported fields and the PlaneWaveTerms
 * result through one adding lambda, so overlapping sources sum.
 */
#include "fem/ExternalSources.h"

#include <cmath>
#include <cstddef>

#include "core/Constants.h"

namespace {

constexpr double mu0 = 1.25663706212e-6;

// The component of H a wave of E component c (row) drives and its sign, by direction: column 0
// for z, 1 for y, 2 for x.
struct HTerm {
  int axis;  // 0, 1, 2 = x, y, z
  double sign;
};
// Row is the E component, column the direction. E along x travelling along z reads row 0, column
// 0: +y, which is z cross x.
constexpr HTerm hTerms[3][3] = {
    {{1, +1.0}, {2, -1.0}, {2, -1.0}},  // E along x
    {{0, -1.0}, {2, +1.0}, {2, +1.0}},  // E along y
    {{1, -1.0}, {0, +1.0}, {1, -1.0}},  // E along z
};

std::size_t U(int i) { return static_cast<std::size_t>(i); }

}  // namespace

SourceTerms PlaneWaveTerms(const PlaneWave& wave, const Point3& position, double t) {
  SourceTerms terms;
  // Both numbers serve below as one-based indices, so this test must precede the lookups.
  if (wave.component < 1 || wave.component > 3 || wave.direction < 1 || wave.direction > 3) {
    return terms;
  }
  const double x = position[U(wave.direction - 1)];
  // The phase is 2 pi f (t - x/c): at 1 GHz, x = 0 and t = 0.25 ns, the sine is 1 and s equals the
  // amplitude.
  const double s = wave.amplitude *
                   std::sin(2.0 * piValue * wave.frequency * (speedOfLight * t - x) / speedOfLight);
  const double h = s / (speedOfLight * mu0);
  terms.e[U(wave.component - 1)] = s;
  const int column = wave.direction == 3 ? 0 : wave.direction == 2 ? 1 : 2;
  const HTerm& term = hTerms[wave.component - 1][column];
  terms.h[U(term.axis)] = term.sign * h;
  return terms;
}

void AssembleExternalSources(const ExternalSourceInputs& in, const SourceFields& out) {
  if (!in.fieldImportOn && !in.emWaveOn) return;
  const std::size_t n = in.nodes.size();
  std::vector<double>* e[3] = {&out.ex, &out.ey, &out.ez};
  std::vector<double>* h[3] = {&out.hx, &out.hy, &out.hz};
  for (std::size_t c = 0; c < 3; ++c) {
    // Resets size and values together, so nothing carries over from the previous call.
    e[c]->assign(n, 0.0);
    h[c]->assign(n, 0.0);
  }
  auto add = [&](std::size_t i, const std::array<double, 3>& ev, const std::array<double, 3>& hv) {
    for (std::size_t c = 0; c < 3; ++c) {
      (*e[c])[i] += ev[c];
      (*h[c])[i] += hv[c];
    }
  };
  // Calling an empty std::function throws, so both lookups must be set.
  if (in.fieldImportOn && in.importedElectric && in.importedMagnetic) {
    for (std::size_t i = 0; i < n; ++i) {
      const int node = static_cast<int>(i);
      add(i, in.importedElectric(in.time, node), in.importedMagnetic(in.time, node));
    }
  }
  if (in.emWaveOn && in.nodeEmWaveSource != nullptr) {
    const std::vector<int>& waveNodes = *in.nodeEmWaveSource;
    // Nodes beyond the end of a shorter wave list get no wave.
    for (std::size_t i = 0; i < n && i < waveNodes.size(); ++i) {
      if (waveNodes[i] < 0) continue;
      const SourceTerms terms = PlaneWaveTerms(in.wave, in.nodes[i], in.time);
      add(i, terms.e, terms.h);
    }
  }
}
