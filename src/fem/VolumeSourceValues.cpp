// Volume source values and the per-element source tables.

#include "fem/VolumeSourceValues.h"

#include <algorithm>
#include <cstddef>

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/ReadNew.h"
#include "fem/BoundaryValues.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// A null vector, a negative index or one past the end reads as 0, so callers can add terms for
// arrays that were not set up or are still shorter than the mesh.
double At(const std::vector<double>* v, int i) {
  return v != nullptr && i >= 0 && U(i) < v->size() ? (*v)[U(i)] : 0.0;
}

// The body of element e, or null when the element or its volume has none.
const std::vector<int>* BodyOf(const FemSettings& deck, const MeshArrays& mesh, int e) {
  // The last entry of an element's list is its volume number, used here directly as a 0-based
  // index into the bodies; the entries before it are the nodes.
  if (e < 0 || U(e) >= mesh.elements.size() || mesh.elements[U(e)].empty()) return nullptr;
  const int volume = mesh.elements[U(e)].back();
  if (volume < 0 || U(volume) >= deck.bodies.size()) return nullptr;
  return &deck.bodies[U(volume)];
}

// The source a body position names, or null for the material position, a number naming no
// source, or one beyond the list (all of which resolve to no source).
const DeckCondition* SourceAt(const FemSettings& deck, const std::vector<int>& body,
                              std::size_t k) {
  // Body entries are 1-based, so 0 becomes -1 and is rejected below. Position 1 holds the material
  // number and must never be looked up as a source. The caller keeps k inside the body.
  const int s = body[k] - 1;
  if (k == 1 || s < 0 || U(s) >= deck.volumeSources.size()) return nullptr;
  return &deck.volumeSources[U(s)];
}

// The time tables share the index of the volume sources, and a source without a table gives 0.
double TableAt(const FemSettings& deck, std::size_t s, double t) {
  return s < deck.volumeSourceTables.size() ? InterpolateTimeTable(t, deck.volumeSourceTables[s])
                                            : 0.0;
}

std::size_t NodeElementCount(const MeshArrays& mesh, int n) {
  return n >= 0 && U(n) < mesh.nodeElements.size() ? mesh.nodeElements[U(n)].size() : 0;
}

// The space charge linearised about the node's potential phi*: rho(phi) ~ rho* - kappa (phi - phi*)
// with kappa = -d(rho)/d(phi) >= 0. The step's matrix carries the -kappa phi part, so the source
// is rho* + kappa phi*, phi* being the potential rho* and kappa were evaluated at.
double SpaceChargeTerm(const std::vector<double>* const density[3], const std::array<double, 3>& w,
                       const std::vector<double>* slope, const std::vector<double>* potential,
                       int n) {
  // Current density and two histories are blended by the weights before the linear part is added.
  // With weights 1, 0, 0, density 2e-6, slope 1e-7 and potential 10 the result is 2e-6 + 1e-6 =
  // 3e-6.
  return w[0] * At(density[0], n) + w[1] * At(density[1], n) + w[2] * At(density[2], n) +
         At(potential, n) * At(slope, n);
}

}  // namespace

// Stores addresses and copies nothing: `arrays` must outlive `state`, and later refreshes of the
// vectors are seen through it. Both models share one potential array, so their densities and
// slopes have to belong to that same potential.
void BindSpaceChargeArrays(VolumeSourceState& state, const PlasmaSourceArrays& arrays) {
  for (std::size_t k = 0; k < 3; ++k) {
    state.nonlinearChargeDensity[k] = &arrays.nonlinearChargeDensity[k];
    state.barometricChargeDensity[k] = &arrays.barometricChargeDensity[k];
  }
  state.nonlinearSlope = &arrays.nonlinearSlope;
  state.barometricSlope = &arrays.barometricSlope[0];
  state.nodePotential = &arrays.sourcePotential;
}

namespace {

// Sums two parts: the node-set charges that reach this element through node n, then the terms of
// each source position in the element's body. An element without a body gives 0, as both parts
// need one.
double ElementForm(const FemSettings& deck, const MeshArrays& mesh, const VolumeSourceState& st,
                   int n, int e, double t) {
  const std::vector<int>* body = BodyOf(deck, mesh, e);
  // This screening factor multiplies the PIC_Source and Fluid_Source terms only. It falls back to
  // 1 when neither switch is on or the element has no entry.
  const double f = (st.picSource || st.fluidSource) && st.debyeScreening != nullptr &&
                           U(e) < st.debyeScreening->size()
                       ? (*st.debyeScreening)[U(e)]
                       : 1.0;
  double S = 0.0;

  // Charge spread over node sets, gated by the body's conductivity.
  if (body != nullptr) {
    // Node set i belongs to volume source i, hence the bound on both lists.
    for (std::size_t i = 0; i < deck.sourceNodeSets.size() && i < deck.volumeSources.size(); ++i) {
      const auto& set = deck.sourceNodeSets[i];
      if (!set.contains(n)) continue;
      double u = 0.0;
      if (body->size() > 1 && (*body)[1] >= 1 && U((*body)[1] - 1) < deck.materials.size()) {
        u = deck.materials[U((*body)[1] - 1)][1];
      }
      // The order matters: the plasma conductivity can only raise the material's value, while the
      // deck's node-based conductivity, applied last, replaces whatever was found.
      if (st.picConductivity || st.fluidConductivity) u = std::max(At(st.nodeConductivity, n), u);
      if (deck.nodeBasedConductive) u = deck.nodeBasedConductivity;
      const double m = static_cast<double>(NodeElementCount(mesh, n));
      const double G = static_cast<double>(set.size());
      const double O = static_cast<double>(mesh.elements[U(e)].size() - 1);
      const double volume = At(&mesh.elementVolumes, e);
      // O is the element's node count, m the number of elements around the node and G the set
      // size. For volume 2e-9, m = 8, G = 4 and O = 4 the share is 1.6e-8. Weighted by volume / O,
      // the m elements together return source / G at the node, so the whole set carries the source
      // value once.
      const double share = volume * m * G / O;
      // Elements that do not conduct take no node-set charge. The share test also keeps a zero
      // volume or a node without elements from causing a division by zero.
      if (u <= 1e-20 || share <= 0.0) continue;
      const DeckCondition& source = deck.volumeSources[i];
      if (source.Is("NodeBased")) {
        S += source.Get("NodeBased") / share;
      } else if (source.Is("NodeBFile")) {
        S += TableAt(deck, i, t) / share;
      }
    }
  }

  if (body == nullptr) return S;
  // The linearised space-charge terms act only with surface charging on and a positive scheduled
  // step; otherwise those two source types add nothing.
  const bool spaceCharge = st.surfaceChargingOn && st.scheduledTimeStep > 0.0;
  for (std::size_t k = 0; k < body->size(); ++k) {
    const DeckCondition* M = SourceAt(deck, *body, k);
    if (M == nullptr) continue;
    const std::size_t s = U((*body)[k] - 1);
    // The tests are independent rather than an else chain, so one condition can add several kinds,
    // and a source named at two positions of the body counts twice.
    if (M->Is("Coupled")) S += At(st.elementChargeDensity, e);
    if (M->Is("RegFile")) S += TableAt(deck, s, t);
    if (M->Is("Analytic")) S += M->Get("Analytic");
    if (M->Is("PIC_Source")) S += f * At(st.nodeChargeDensity, n);
    if (M->Is("ParticlePIC")) S += At(st.specialBoundaryCharge, e);
    if (M->Is("Fluid_Source") && st.speciesChargeDensity != nullptr) {
      for (const auto& species : *st.speciesChargeDensity) S += f * At(&species, n);
    }
    if (M->Is("PIC_Nonlinear") && spaceCharge) {
      S += SpaceChargeTerm(st.nonlinearChargeDensity, deck.nonlinearHistoryWeights,
                           st.nonlinearSlope, st.nodePotential, n);
    }
    if (M->Is("PIC_Barometric") && spaceCharge) {
      S += SpaceChargeTerm(st.barometricChargeDensity, deck.barometricHistoryWeights,
                           st.barometricSlope, st.nodePotential, n);
    }
  }
  return S;
}

// The transported deposit at node n of source d: the mean charge density of the elements around
// the node whose volumes carry the source (0 when none does).
double CoupledNodeDeposit(const FemSettings& deck, const MeshArrays& mesh,
                          const VolumeSourceState& st, int n, int d) {
  if (U(n) >= mesh.nodeElements.size()) return 0.0;
  double sum = 0.0;
  int elements = 0;
  for (const auto& entry : mesh.nodeElements[U(n)]) {
    const std::vector<int>* body = BodyOf(deck, mesh, entry.first);
    if (body == nullptr) continue;
    for (std::size_t k = 0; k < body->size(); ++k) {
      // Here d is the 1-based source number, compared with the raw body entry. The break below
      // counts an element once even if its body names the source twice.
      if (k == 1 || (*body)[k] != d) continue;
      sum += At(st.elementChargeDensity, entry.first);
      ++elements;
      break;
    }
  }
  // A plain mean, not weighted by volume: deposits 2 and 4 in two carrying elements, with a third
  // that lacks the source, give 3.
  return elements > 0 ? sum / elements : 0.0;
}

// Averages over the contributions found, not over the sources listed at the node: types not
// handled here leave the count alone. An Analytic value of 4 and a Coupled deposit of 2 give 3.
double NodeForm(const FemSettings& deck, const MeshArrays& mesh, const VolumeSourceState& st, int n,
                double t) {
  if (n < 0 || U(n) >= mesh.nodeSources.size()) return 0.0;
  double sum = 0.0;
  int count = 0;
  for (int d : mesh.nodeSources[U(n)]) {
    if (d < 1 || U(d - 1) >= deck.volumeSources.size()) continue;
    const DeckCondition& M = deck.volumeSources[U(d - 1)];
    // A constant takes precedence over a file within one condition, whereas Coupled is tested
    // separately and then counts as a further contribution.
    if (M.Is("Analytic")) {
      sum += M.Get("Analytic");
      ++count;
    } else if (M.Is("RegFile")) {
      sum += TableAt(deck, U(d - 1), t);
      ++count;
    }
    if (M.Is("Coupled")) {
      sum += CoupledNodeDeposit(deck, mesh, st, n, d);
      ++count;
    }
  }
  return count > 0 ? sum / count : sum;
}

// The fluid body's heat and velocity source, or null.
const DeckCondition* FluidBodySource(const FemSettings& deck, const FluidSettings& fluid,
                                     const MeshArrays& mesh, int e, int c, std::size_t* index) {
  if (c < 0 || U(c) >= fluid.fluidBodies.size()) return nullptr;
  if (e < 0 || U(e) >= mesh.elements.size() || mesh.elements[U(e)].empty()) return nullptr;
  const int volume = mesh.elements[U(e)].back();
  const auto& bodies = fluid.fluidBodies[U(c)];
  if (volume < 0 || U(volume) >= bodies.size()) return nullptr;
  // Entry 5 of the fluid body is a 1-based source number, 0 meaning none. `index` is written only
  // on success, so callers must rely on it only with a non-null result.
  const int s = bodies[U(volume)][5] - 1;
  if (s < 0 || U(s) >= deck.volumeSources.size()) return nullptr;
  *index = U(s);
  return &deck.volumeSources[U(s)];
}

// The constant wins when a condition has both keys. The table index s matters only when M is
// non-null.
double ValueOrTable(const FemSettings& deck, const DeckCondition* M, std::size_t s,
                    const char* value, const char* file, double t) {
  if (M == nullptr) return 0.0;
  if (M->Is(value)) return M->Get(value);
  if (M->Is(file)) return TableAt(deck, s, t);
  return 0.0;
}

}  // namespace

VolumeSourceTables ElementSourceTypes(const FemSettings& deck, const MeshArrays& mesh,
                                      bool nodeBasedValueOn, bool nodeBFileOn) {
  VolumeSourceTables tables;
  const std::size_t count = mesh.elements.size();
  for (auto* v :
       {&tables.elementAnalyticSource, &tables.elementCoupledSource, &tables.elementPicSource,
        &tables.elementFluidSource, &tables.elementParticlePicSource}) {
    v->assign(count, 0.0);
  }
  // An element's entries depend on its body only: each body's are worked out once (the analytic
  // values summed from 0 in body order, as for an element alone) and copied to its elements.
  struct BodyEntries {
    bool known = false;
    double analytic = 0.0, coupled = 0.0, pic = 0.0, fluid = 0.0, particlePic = 0.0;
  };
  std::vector<BodyEntries> byBody(deck.bodies.size());
  for (std::size_t e = 0; e < count; ++e) {
    const std::vector<int>* body = BodyOf(deck, mesh, static_cast<int>(e));
    if (body == nullptr) continue;
    // BodyOf returns an address inside deck.bodies, so the pointer difference is the volume's
    // index.
    BodyEntries& b = byBody[U(body - deck.bodies.data())];
    if (!b.known) {
      b.known = true;
      for (std::size_t k = 0; k < body->size(); ++k) {
        const DeckCondition* M = SourceAt(deck, *body, k);
        if (M == nullptr) continue;
        // The flag is raised only by bodies that some element uses. Analytic values accumulate,
        // whereas the other kinds are 0 or 1 markers.
        if (M->Is("RegFile")) tables.regFileOn = true;
        if (M->Is("Analytic")) b.analytic += M->Get("Analytic");
        if (M->Is("Coupled")) b.coupled = 1.0;
        if (M->Is("PIC_Source")) b.pic = 1.0;
        if (M->Is("Fluid_Source")) b.fluid = 1.0;
        if (M->Is("ParticlePIC")) b.particlePic = 1.0;
      }
    }
    tables.elementAnalyticSource[e] = b.analytic;
    tables.elementCoupledSource[e] = b.coupled;
    tables.elementPicSource[e] = b.pic;
    tables.elementFluidSource[e] = b.fluid;
    tables.elementParticlePicSource[e] = b.particlePic;
  }

  const auto nodes = U(std::max(mesh.nodeCount, 0));
  // Node-set shares; a node listed outside the mesh is skipped.
  const auto spread = [&](const char* type, bool weightsOnly) {
    for (std::size_t i = 0; i < deck.sourceNodeSets.size() && i < deck.volumeSources.size(); ++i) {
      const DeckCondition& source = deck.volumeSources[i];
      if (!source.Is(type)) continue;
      const auto& set = deck.sourceNodeSets[i];
      for (int n : set) {
        if (n < 0 || U(n) >= nodes) continue;
        // Set size times elements around the node, the same split as in ElementForm without the
        // element's volume and node count. A value of 6e-9 on 3 nodes with 4 elements each stores
        // 5e-10 per node.
        const double K =
            static_cast<double>(set.size()) * static_cast<double>(NodeElementCount(mesh, n));
        if (K <= 0.0) continue;
        // A file's value depends on time, which is not known here, so the weight and the source
        // index are stored in place of the product.
        if (weightsOnly) {
          tables.nodeBasedSource[U(n)] += 1.0 / K;
          tables.nodeBFileSource[U(n)] = static_cast<int>(i);
        } else {
          tables.nodeBasedSource[U(n)] += source.Get(type) / K;
        }
      }
    }
  };
  if (nodeBasedValueOn) {
    tables.nodeBasedSource.assign(nodes, 0.0);
    spread("NodeBased", false);
  }
  if (nodeBFileOn) {
    // With both kinds in one deck only the file sources act.
    tables.nodeBasedSource.assign(nodes, 0.0);
    // Index 0 is also a valid source; nodes outside the sets are told apart by their zero weight.
    tables.nodeBFileSource.assign(nodes, 0);
    spread("NodeBFile", true);
  }
  // Needs a second pass because regFileOn is settled only once the bodies have been visited. The
  // weight of 1 distinguishes source index 0 from an element without a file source.
  if (tables.regFileOn) {
    tables.elementRegFileSource.assign(count, 0);
    tables.elementRegFileWeight.assign(count, 0.0);
    for (std::size_t e = 0; e < count; ++e) {
      const std::vector<int>* body = BodyOf(deck, mesh, static_cast<int>(e));
      if (body == nullptr) continue;
      for (std::size_t k = 0; k < body->size(); ++k) {
        const DeckCondition* M = SourceAt(deck, *body, k);
        if (M == nullptr || !M->Is("RegFile")) continue;
        tables.elementRegFileSource[e] = (*body)[k] - 1;
        tables.elementRegFileWeight[e] = 1.0;
      }
    }
  }
  return tables;
}

// The sign of e selects the form: a negative one gives the node average, which covers Analytic,
// RegFile and Coupled sources only.
double VolumeSourceValue(const FemSettings& deck, const MeshArrays& mesh,
                         const VolumeSourceState& state, int n, int e, double t) {
  return e >= 0 ? ElementForm(deck, mesh, state, n, e, t) : NodeForm(deck, mesh, state, n, t);
}

double HeatSourceValue(const FemSettings& deck, const FluidSettings& fluid, const MeshArrays& mesh,
                       int e, int c, double t) {
  std::size_t s = 0;
  const DeckCondition* M = FluidBodySource(deck, fluid, mesh, e, c, &s);
  return ValueOrTable(deck, M, s, "Heat", "HFile", t);
}

double VelocitySourceValue(const FemSettings& deck, const FluidSettings& fluid,
                           const MeshArrays& mesh, int e, int axis, int c, double t) {
  static constexpr const char* kValue[] = {"XVel", "YVel", "ZVel"};
  static constexpr const char* kFile[] = {"XVFile", "YVFile", "ZVFile"};
  // Must come before the name lookups, which index three-entry arrays with axis - 1.
  if (axis < 1 || axis > 3) return 0.0;
  std::size_t s = 0;
  const DeckCondition* M = FluidBodySource(deck, fluid, mesh, e, c, &s);
  return ValueOrTable(deck, M, s, kValue[axis - 1], kFile[axis - 1], t);
}

// The resize fills only added entries with 1e-6, so screening terms already present survive a
// rebuild of the tables.
void ElementSourceTypes() {
  sim.volumeSources = ElementSourceTypes(sim.femSettings, sim, sim.femSettings.nodeBasedValue,
                                         sim.femSettings.nodeBasedFile);
  // Until the fluid model's first cycle the plasma screens over a kilometre (1e-6 /m^2).
  if (sim.femSettings.fluidSource || sim.femSettings.picSource)
    sim.fluidHandOver.fluidDebyeTerm.resize(sim.elements.size(), 1e-6);
}
