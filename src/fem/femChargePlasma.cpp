// The space-charge step, the plasma sources and the surface coupling on the global object.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "core/VolumeSources.h"
#include "fem/BoundaryValues.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaSources.h"
#include "fem/SpaceChargeStep.h"
#include "fem/SurfaceFieldCoupling.h"
#include "fem/SurfaceHandOver.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"
#include "plasma/EnvironmentClock.h"

void NoteFailedSolve(const SolveResult& result, std::string_view solve);

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

bool SurfaceSolutionPresent() {
  return surfaceSolutionView.coupling && surfaceSolutionView.coupling() != nullptr;
}

SurfaceFieldCoupling& Coupling() { return *surfaceSolutionView.coupling(); }

const std::vector<PlasmaEnvironment>& SurfaceEnvironmentList() {
  static const std::vector<PlasmaEnvironment> none;
  return SurfaceSolutionPresent() ? *surfaceSolutionView.environments() : none;
}

double SurfaceClock() { return sim.environmentClock ? sim.environmentClock->time : 0.0; }

SurfaceMeshView SurfaceMesh() {
  return {sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceTriangles,
          sim.surfaceTables.surfaceMaterials, sim.adaptiveLayers.layerNodeMap, sim.boundaryFaces};
}

bool Distributed() { return computeCount > 1 && computeComm != MPI_COMM_NULL; }

void BroadcastFromRoot(std::vector<double>& v) {
  if (Distributed() && !v.empty()) {
    MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, 0, computeComm);
  }
}

// The surface elements this compute process evaluates: a round robin over the compute processes,
// so that every element is seen whatever the number of processes.
bool Mine(std::size_t element) {
  const auto count = static_cast<std::size_t>(std::max(computeCount, 1));
  return element % count == ComputeIndex();
}

// The primary currents of the surface environments at V [A/m^2]: the current model of the
// element when surface charging has not set its own.
double PrimaryCurrent(double V) {
  if (!sim.environmentClock) return 0.0;
  double I = 0.0;
  for (const PlasmaEnvironment& environment : SurfaceEnvironmentList()) {
    I += environment.kappa > 0.0 ? sim.environmentClock->KappaCurrent(V, environment)
                                 : sim.environmentClock->MaxwellianCurrent(V, environment);
  }
  return I;
}

double EnvironmentCurrent(double V) {
  const SurfaceFieldCoupling& c = Coupling();
  return c.environmentCurrent ? c.environmentCurrent(V) : PrimaryCurrent(V);
}

VolumeSourceState GlobalSourceState(const femCharge& fem) {
  VolumeSourceState s;
  s.picSource = sim.femSettings.picSource;
  s.fluidSource = sim.femSettings.fluidSource;
  s.picConductivity = sim.femSettings.picConductivity;
  s.fluidConductivity = sim.femSettings.fluidConductivity;
  s.surfaceChargingOn = sim.surfaceChargingOn;
  s.scheduledTimeStep = sim.currentStepSize;
  if (!fem.debyeScreeningFactors.empty()) s.debyeScreening = &fem.debyeScreeningFactors;
  s.nodeConductivity = &fem.nodeConductivity;
  s.elementChargeDensity = &sim.elementChargeDensity;
  s.nodeChargeDensity = &sim.picArrays.nodeChargeDensity;
  s.specialBoundaryCharge = &sim.picArrays.specialBoundaryCharge;
  s.speciesChargeDensity = &sim.fluidHandOver.speciesChargeDensity;
  BindSpaceChargeArrays(s, fem);
  return s;
}

}  // namespace

void femCharge::StepSpaceCharge(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  SpaceChargeContext ctx{sim, sim, me, *logStream};
  ctx.fieldsOff = sim.femSettings.fieldsOff;
  ctx.precondition = sim.Precondition;
  ctx.femSolver = sim.femSolverSurface;
  const std::size_t n = meshNodeCount;
  if (sim.femSettings.picBarometric) {
    barometricSlope[0].resize(n, 0.0);
    ctx.slope = &barometricSlope[0];
  } else if (sim.femSettings.picNonlinear) {
    nonlinearSlope.resize(n, 0.0);
    ctx.slope = &nonlinearSlope;
  }
  if (sim.volumeSources.elementAnalyticSource.size() != sim.elements.size()) ElementSourceTypes();
  const VolumeSourceState state = GlobalSourceState(*this);
  ctx.sourceValue = [&state](int node, int element, double t) {
    return VolumeSourceValue(sim.femSettings, sim, state, node, element, t);
  };
  ctx.updatePlasmaSources = [this] { AssembleSources(); };
  const BoundaryValueInputs boundaryInputs{sim.femSettings.boundaryConditions,
                                           sim.femSettings.boundaryTables,
                                           sim.picSettings.dcBias,
                                           sim.femSolverSurface,
                                           LookupSurfacePotentialSeam,
                                           SurfIChargePotentialOfNode};
  const auto boundaryOf = [](int i) {
    return U(i) < sim.nodeConstraints.nodeBoundary.size() ? sim.nodeConstraints.nodeBoundary[U(i)]
                                                          : -1;
  };
  ctx.fixedRow = [&](int i) { return !IsCurrentBoundaryNode(boundaryInputs, boundaryOf(i)); };
  ctx.boundaryPotential = [&](int i, double t) {
    return NodeBoundaryPotential(boundaryInputs, boundaryOf(i), i, t);
  };
  if (sim.femSettings.mappedBField) ctx.mappedBField = &sim.femSettings.mappedBFieldValues;
  if (sim.femSolverSurface && sim.surfaceChargingOn && SurfaceSolutionPresent()) {
    ctx.surfaceCoupling = [this] { CoupleFemSolverSurface(); };
  }
  const SolveResult result = RunSpaceChargeStep(*this, ctx, dt);
  NoteFailedSolve(result, "potential");
}

void femCharge::CoupleFemSolverSurface() {
  SurfaceFieldCoupling& coupling = Coupling();
  const SurfaceMeshView mesh = SurfaceMesh();
  const bool root = worldRank == rootRank;
  // Ground potential: the mean over the element entries of the ground volume (an empty ground
  // volume keeps the value before).
  if (root) {
    double sum = 0.0;
    long count = 0;
    for (const auto& entry : sim.elements) {
      if (entry.empty() || entry.back() != sim.femSolverGround) continue;
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        sum += potential[U(entry[l])];
        ++count;
      }
    }
    if (count > 0) groundPotential = sum / static_cast<double>(count);
  }
  if (Distributed()) MPI_Bcast(&groundPotential, 1, MPI_DOUBLE, 0, computeComm);
  // The potential is left as solved: the charge the step delivered is in it, and a potential
  // clipped afterwards would no longer hold that charge (the step is linearised in the current,
  // which keeps it stable without clipping).

  // Normal field at the surface nodes; the field term of the current model acts once any node
  // anywhere sees an outward field. Each element hands the mean over its nodes to the surface.
  const std::map<int, double> field = VacuumFaceFields();
  int inward = 1;
  const std::size_t elements = sim.surfaceTables.surfaceTriangles.size();
  coupling.faceNormalField.assign(elements, 0.0);
  for (std::size_t s = 0; s < elements; ++s) {
    const int element = static_cast<int>(s);
    const std::vector<int> nodes = ElementFaceNodes(mesh, coupling, element, true);
    double sum = 0.0;
    for (const int node : nodes) {
      const auto found = field.find(node);
      const double f = found == field.end() ? 0.0 : found->second;
      sum += f;
      if (!Mine(s)) continue;
      nodeNormalField[node] = f;
      if (f >= 0.0) inward = 0;
    }
    if (!nodes.empty()) coupling.faceNormalField[s] = sum / static_cast<double>(nodes.size());
  }
  if (Distributed()) MPI_Allreduce(MPI_IN_PLACE, &inward, 1, MPI_INT, MPI_MIN, computeComm);
  coupling.inwardFieldOnly = inward;
}

std::map<int, double> femCharge::VacuumFaceFields() {
  std::map<int, double> field;
  if (sim.femSettings.fieldsOff) return field;
  const SurfaceMeshView mesh = SurfaceMesh();
  const SurfaceFieldCoupling& coupling = Coupling();
  // Each node's share of the charged surface: a third of the area of every element around it.
  std::map<int, double> area;
  const std::size_t elements = sim.surfaceTables.surfaceTriangles.size();
  for (std::size_t s = 0; s < elements; ++s) {
    const double a = s < sim.surfaceTables.surfaceElements.size()
                         ? sim.surfaceTables.surfaceElements[s].elementArea
                         : 0.0;
    for (const int node : ElementFaceNodes(mesh, coupling, static_cast<int>(s), true)) {
      area[node] += a / 3.0;
    }
  }
  std::vector<int> nodes;
  for (const auto& entry : area) nodes.push_back(entry.first);
  // Without charge in the vacuum, the stiffness rows of a surface node over the vacuum elements
  // alone are the normal field integrated against the node's shape function over the surface
  // (Gauss). A nodal average of the gradient would mix in the craft's own field-free elements
  // and see the field a layer of elements away from the surface.
  std::vector<double> flux(nodes.size(), 0.0);
  const int me = static_cast<int>(ComputeIndex());
  WalkOwnedEntries(sim, sim, me, [&](int i, int e, int j, std::size_t k) {
    const auto& entry = sim.elements[U(e)];
    if (entry.empty() || entry.back() != sim.femSolverVacuum) return;
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), i);
    if (at == nodes.end() || *at != i) return;
    const double K = sim.coefficients.GradGradX(k) + sim.coefficients.GradGradY(k) +
                     sim.coefficients.GradGradZ(k);
    flux[static_cast<std::size_t>(at - nodes.begin())] += K * potential[U(j)];
  });
  if (Distributed() && !flux.empty()) {
    MPI_Allreduce(MPI_IN_PLACE, flux.data(), static_cast<int>(flux.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
  }
  for (std::size_t l = 0; l < nodes.size(); ++l) {
    const double a = area[nodes[l]];
    field[nodes[l]] = a > 0.0 ? flux[l] / a : 0.0;
  }
  return field;
}

void femCharge::UpdatePlasmaSources() {
  if (sim.femSolverSurface) {
    const std::size_t elementCount = sim.elements.size();
    currentBoundarySource.assign(elementCount, 0.0);
    currentBoundaryConductance.assign(elementCount, 0.0);
    surfaceNodeCurrent.assign(meshNodeCount, 0.0);
    surfaceNodeConductance.assign(meshNodeCount, 0.0);
    CurrentBoundaryCoupling();
    BroadcastFromRoot(currentBoundarySource);
    BroadcastFromRoot(currentBoundaryConductance);
    // The current that arrives in the step and its linearisation about the present potential:
    // dt I(phi*) + dt G (phi - phi*), whose phi part the step's matrix carries.
    const double dt = timeStep;
    const int me = static_cast<int>(ComputeIndex());
    WalkOwnedEntries(sim, sim, me, [&](int i, int e, int j, std::size_t k) {
      const double M = sim.coefficients.Mass(k);
      potentialRhs[U(i)] += M * dt * currentBoundarySource[U(e)];
      potentialRhs[U(i)] -= M * dt * currentBoundaryConductance[U(e)] * potential[U(j)];
    });
    for (const int i : OwnedNodesOf(sim, me)) {
      potentialRhs[U(i)] +=
          dt * (surfaceNodeCurrent[U(i)] - surfaceNodeConductance[U(i)] * potential[U(i)]);
    }
  }
  const std::size_t n = meshNodeCount;
  if (sim.femSettings.picBarometric) {
    if (sim.surfaceChargingOn && potential.size() == n) {
      // Hybrid runs add every particle environment's node density to the ions.
      std::function<double(int)> extra;
      if (sim.picSettings.picHybrid && sim.elementMoments.elementDensity.size() > 1) {
        extra = [](int node) {
          double sum = 0.0;
          for (std::size_t r = 1; r < sim.elementMoments.elementDensity.size(); ++r) {
            sum += sim.NodeDensity(node, static_cast<int>(r));
          }
          return sum;
        };
      }
      UpdateBarometricNodes(SurfaceEnvironmentList(), sim.wakeDensityFactor, SurfaceClock(),
                            potential, extra, *this);
    } else if (!potential.empty()) {
      scratchPotential = potential.back();
    }
  }
  if (sim.femSettings.picNonlinear) {
    if (sim.surfaceChargingOn && potential.size() == n) {
      UpdateNonlinearNodes(SurfaceEnvironmentList(), sim.wakeDensityFactor, SurfaceClock(),
                           potential, eField, *this);
    } else if (!potential.empty()) {
      scratchPotential = potential.back();
    }
  }
}

double femCharge::BoundaryCurrentAt(double V, int element) {
  double I = EnvironmentCurrent(V);
  const SurfaceMeshView mesh = SurfaceMesh();
  if (U(element) < mesh.materials.size() && mesh.materials[U(element)]) {
    const SurfaceMaterial& material = *mesh.materials[U(element)];
    if (material.triboValue != 0.0 || material.hasTriboTable) {
      I += material.TriboCurrent(SurfaceClock());
    }
  }
  if (U(element) < sim.surfaceTables.surfaceElements.size()) {
    I += sim.surfaceTables.surfaceElements[U(element)].geant4Flux;
    I += sim.surfaceTables.surfaceElements[U(element)].plumeFlux;
  }
  return I;
}

double femCharge::BoundaryCurrent(int node, int element, bool atGround) {
  const double V = atGround ? groundPotential : potential[U(node)];
  return BoundaryCurrentAt(V, element);
}

double femCharge::BoundaryCurrentSlope(int node, int element, bool atGround) {
  const double V = atGround ? groundPotential : potential[U(node)];
  // Never shallower than the secant to the surface's floating potential: the step is linearised
  // once, and a slope blind to the fall of the photo- and secondary-electron currents just above
  // 0 V would let one step carry the surface far past where its current turns.
  const double secant =
      FloatingSecantSlope([&](double v) { return BoundaryCurrentAt(v, element); }, V);
  return std::min(::BoundaryCurrentSlope(EnvironmentCurrent, V), secant);
}

void femCharge::CurrentBoundaryCoupling() {
  // The first step carries current too: skipping it would lose the charge of a whole step.
  if (!sim.femSolverSurface || !SurfaceSolutionPresent()) return;
  SurfaceFieldCoupling& coupling = Coupling();
  // The root's surface solution decides for every process, which all meet in the sums below.
  int histories =
      coupling.surfaceHistories.empty() || coupling.surfaceHistories.front().empty() ? 0 : 1;
  if (Distributed()) MPI_Bcast(&histories, 1, MPI_INT, 0, computeComm);
  if (histories == 0) return;
  const SurfaceMeshView mesh = SurfaceMesh();
  const std::size_t elements = sim.surfaceTables.surfaceTriangles.size();
  const auto normalField = [this](int node) {
    const auto found = nodeNormalField.find(node);
    return found == nodeNormalField.end() ? 0.0 : found->second;
  };

  const auto areaOf = [this](std::size_t s) {
    return s < sim.surfaceTables.surfaceElements.size()
               ? sim.surfaceTables.surfaceElements[s].elementArea
               : 0.0;
  };

  // Conductors: the current to the ground volume, at the ground potential. The model gives a
  // current density, so each element counts with its own area: the ground volume then takes
  // exactly the current that reaches the conductors.
  double groundCurrent = 0.0, groundSlope = 0.0;
  for (std::size_t s = 0; s < elements; ++s) {
    const int a = static_cast<int>(s);
    if (!Mine(s) || !IsConductorElement(mesh, a)) continue;
    const double area = areaOf(s);
    for (const int c : ElementFaceNodes(mesh, coupling, a, false)) {
      coupling.normalFieldInput = normalField(c);
      coupling.elementInput = a;
      groundCurrent += area * BoundaryCurrent(c, a, true) / 3.0;
      groundSlope += area * BoundaryCurrentSlope(c, a, true) / 3.0;
    }
  }
  if (Distributed()) {
    double sums[2] = {groundCurrent, groundSlope};
    MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_DOUBLE, MPI_SUM, computeComm);
    groundCurrent = sums[0];
    groundSlope = sums[1];
  }
  currentBoundaryConductanceScale = 1.0;

  // Dielectrics: each element's current at the outer surface nodes of its layers, a third of its
  // area to each, every node at its own potential. The charge a coating collects sits on its
  // surface, so the potential across the coating is the thin-film one (charge over its
  // capacitance per area); spread through the layer elements it would be a fraction of that, and
  // a node would take its neighbours' currents, not its own. (A conductor's current went to the
  // ground volume above.)
  // The field term needs an outward field somewhere or light on the surface.
  double intensity = 0.0;
  if (sim.environmentClock) {
    const auto period = U(sim.environmentClock->currentPeriod);
    const auto& intensities = sim.environmentClock->periodIntensity;
    if (period < intensities.size()) intensity = intensities[period];
  }
  const bool fieldTerm =
      coupling.fieldChargeLimit && !(intensity < 1e-6 && coupling.inwardFieldOnly == 1);
  std::set<int> surfaceNodes;  // every dielectric's outer nodes, the same on every process
  for (std::size_t s = 0; s < elements; ++s) {
    const int c = static_cast<int>(s);
    if (IsConductorElement(mesh, c) || LayerList(c) == nullptr) continue;
    const std::vector<int> nodes = ElementFaceNodes(mesh, coupling, c, true);
    surfaceNodes.insert(nodes.begin(), nodes.end());
    if (!Mine(s)) continue;
    const double area = areaOf(s);
    for (const int h : nodes) {
      if (h < 0 || U(h) >= surfaceNodeCurrent.size()) continue;
      const double B = normalField(h);
      coupling.elementInput = c;
      coupling.normalFieldInput = B;
      const double t = BoundaryCurrent(h, c, false);
      const double u = BoundaryCurrentSlope(h, c, false);
      double v = 0.0;
      if (fieldTerm) {
        const double C = std::max(2.0, 2.0 * std::abs(B));
        const double phi = potential[U(h)];
        coupling.normalFieldInput = B - C;
        const double below = EnvironmentCurrent(phi);
        coupling.normalFieldInput = B + C;
        const double above = EnvironmentCurrent(phi);
        coupling.normalFieldInput = B;
        const double factor =
            s < coupling.elementFieldFactor.size() ? coupling.elementFieldFactor[s] : 1.0;
        v = (above - below) * factor / (2.0 * C);
      }
      surfaceNodeCurrent[U(h)] += area * t / 3.0;
      surfaceNodeConductance[U(h)] += area * currentBoundaryConductanceScale * (u + v) / 3.0;
    }
  }
  surfaceNodes.erase(surfaceNodes.begin(), surfaceNodes.lower_bound(0));
  if (Distributed() && !surfaceNodes.empty()) {
    std::vector<double> values;
    values.reserve(2 * surfaceNodes.size());
    for (const int h : surfaceNodes) {
      if (U(h) >= surfaceNodeCurrent.size()) continue;
      values.push_back(surfaceNodeCurrent[U(h)]);
      values.push_back(surfaceNodeConductance[U(h)]);
    }
    MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
    std::size_t k = 0;
    for (const int h : surfaceNodes) {
      if (U(h) >= surfaceNodeCurrent.size()) continue;
      surfaceNodeCurrent[U(h)] = values[k++];
      surfaceNodeConductance[U(h)] = values[k++];
    }
  }

  // The ground volume takes the conductors' current spread over its volume.
  for (std::size_t e = 0; e < sim.elements.size(); ++e) {
    const auto& entry = sim.elements[e];
    if (entry.empty() || entry.back() != sim.femSolverGround ||
        sim.adaptiveLayers.groundVolumeSize <= 0.0) {
      continue;
    }
    currentBoundarySource[e] = groundCurrent / sim.adaptiveLayers.groundVolumeSize;
    currentBoundaryConductance[e] =
        currentBoundaryConductanceScale * groundSlope / sim.adaptiveLayers.groundVolumeSize;
  }
}

const std::vector<int>* femCharge::LayerList(int surfaceElement) const {
  if (!SurfaceSolutionPresent()) return nullptr;
  const SurfaceFieldCoupling& coupling = Coupling();
  if (surfaceElement < 0 || U(surfaceElement) >= coupling.elementBoundaryFace.size()) {
    return nullptr;
  }
  const auto found =
      sim.adaptiveLayers.faceLayerElements.find(coupling.elementBoundaryFace[U(surfaceElement)]);
  return found == sim.adaptiveLayers.faceLayerElements.end() || found->second.empty()
             ? nullptr
             : &found->second;
}

double DebyeScreeningFactor(ReadNew& r, int element) {
  const double s = r.femSettings.debyeRadiusFactor;
  if (s <= 0.0 || (!r.femSettings.picSource && !r.femSettings.fluidSource)) return 1.0;
  double lambda = 1e6;
  if (r.femSettings.fixedDebyeOn) {
    lambda = r.femSettings.fixedDebyeLength;
  } else if (r.picOn || r.fluidOn) {
    const auto e = U(element);
    const double term =
        (e < r.picArrays.picDebyeTerm.size() ? r.picArrays.picDebyeTerm[e] : 0.0) +
        (e < r.fluidHandOver.fluidDebyeTerm.size() ? r.fluidHandOver.fluidDebyeTerm[e] : 0.0);
    lambda = 1.0 / std::sqrt(term);
  }
  const double volume = U(element) < r.elementVolumes.size() ? r.elementVolumes[U(element)] : 0.0;
  return DebyeScreening(volume, s, lambda);
}

double FillDebyeScreeningFactors(ReadNew& r) {
  if (r.femSettings.debyeRadiusFactor <= 0.0 ||
      (!r.femSettings.picSource && !r.femSettings.fluidSource) || r.elements.empty() || !r.fem) {
    return 0.0;
  }
  std::vector<double>& factors = r.fem->debyeScreeningFactors;
  factors.resize(r.elements.size(), 1.0);
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    factors[e] = DebyeScreeningFactor(r, static_cast<int>(e));
  }
  return factors.back();
}
