// The sheath phase of a particle step: the one-dimensional sheath models in front of the sheath
// faces are fed with the bulk plasma next to them, advanced, and their results spread over the
// face nodes; the particles they let out at the bulk edge join the volume.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <sstream>
#include <vector>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/BoundaryValues.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "mesh/NodeTopology.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "plasma/WallEmission.h"

namespace {

constexpr double kelvinPerEv = 11604.525;
constexpr double electronVoltsPerJoule = 6.242e18;

double Row(const std::vector<std::vector<double>>& rows, int row, int e) {
  const auto r = static_cast<std::size_t>(std::max(row, 0));
  return r < rows.size() && static_cast<std::size_t>(e) < rows[r].size()
             ? rows[r][static_cast<std::size_t>(e)]
             : 0.0;
}

struct IonValues {
  double density = 0.0;      // [m^-3]
  double temperature = 0.0;  // [J]
};

IonValues IonsOf(const ReadNew& r, int e) {
  if (r.ionEnvironment != -1) {
    return {Row(r.elementMoments.elementDensity, r.ionEnvironment + 1, e),
            Row(r.elementMoments.elementTemperature, r.ionEnvironment + 1, e)};
  }
  // Fluid ions (the set-up refuses a sheath run with neither).
  const auto c = static_cast<std::size_t>(r.fluidIonComponent);
  const std::vector<int>& nodes = r.elements[static_cast<std::size_t>(e)];
  const std::size_t count = nodes.size() - 1;
  IonValues ions;
  if (!r.fluid || c >= r.fluid->massDensity.size() || c >= r.fluidSettings.fluidParticleMass.size())
    return ions;
  for (std::size_t j = 0; j < count; ++j) {
    const auto node = static_cast<std::size_t>(nodes[j]);
    ions.density += r.fluid->massDensity[c][node] / r.fluidSettings.fluidParticleMass[c];
    ions.temperature += r.fluid->temperature[c][node] / kelvinPerEv;
  }
  ions.density /= static_cast<double>(count);
  ions.temperature = ions.temperature / static_cast<double>(count) / electronVoltsPerJoule;
  return ions;
}

// The potential in front of boundary face F as the plasma beside the wall has it: the face's own
// potential, and its slope along the normal into the parent element. The sheath's bulk edge lies
// at some distance d from the wall, and its potential is atFace + d slope. The slope is that of
// the plane through the parent element's node potentials (least squares), which is the potential
// itself wherever that is linear, on any element family; so the bulk edge's potential depends on
// where the edge is, not on the elements the mesh is made of nor on their size.
struct FacePotential {
  double atFace = 0.0;  // [V]
  double slope = 0.0;   // [V/m] along the normal into the volume
};

FacePotential FacePotentialOf(const ReadNew& r, std::size_t F) {
  const std::vector<double>& phi = r.fem->potential;
  const auto value = [&](int node) {
    const auto u = static_cast<std::size_t>(node);
    return u < phi.size() ? phi[u] : 0.0;
  };
  const std::vector<int>& face = r.boundaryFaces[F];
  const std::vector<int>& element = r.elements[static_cast<std::size_t>(r.faceParents[F])];
  FacePotential p;
  std::array<double, 3> faceCentre{}, elementCentre{};
  const std::size_t corners = face.size() - 1, count = element.size() - 1;
  for (std::size_t k = 0; k < corners; ++k) {
    p.atFace += value(face[k]) / static_cast<double>(corners);
    for (std::size_t a = 0; a < 3; ++a) {
      faceCentre[a] += r.nodes[static_cast<std::size_t>(face[k])][a] / static_cast<double>(corners);
    }
  }
  double mean = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    mean += value(element[k]) / static_cast<double>(count);
    for (std::size_t a = 0; a < 3; ++a) {
      elementCentre[a] +=
          r.nodes[static_cast<std::size_t>(element[k])][a] / static_cast<double>(count);
    }
  }
  // The plane's gradient: (sum x x^T) g = sum x (phi - mean), x the nodes about their centre.
  std::array<std::array<double, 3>, 3> A{};
  std::array<double, 3> b{};
  for (std::size_t k = 0; k < count; ++k) {
    const Point3& node = r.nodes[static_cast<std::size_t>(element[k])];
    const std::array<double, 3> x{node[0] - elementCentre[0], node[1] - elementCentre[1],
                                  node[2] - elementCentre[2]};
    const double f = value(element[k]) - mean;
    for (std::size_t a = 0; a < 3; ++a) {
      b[a] += x[a] * f;
      for (std::size_t c = 0; c < 3; ++c) A[a][c] += x[a] * x[c];
    }
  }
  const auto det3 = [](const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double det = det3(A);
  std::array<double, 3> gradient{};
  if (det != 0.0 && std::isfinite(det)) {
    for (std::size_t a = 0; a < 3; ++a) {
      auto column = A;
      for (std::size_t c = 0; c < 3; ++c) column[c][a] = b[c];
      gradient[a] = det3(column) / det;
    }
  }
  // The face's normal, turned toward the element.
  const Point3& p0 = r.nodes[static_cast<std::size_t>(face[0])];
  const Point3& p1 = r.nodes[static_cast<std::size_t>(face[1])];
  const Point3& p2 = r.nodes[static_cast<std::size_t>(face[2])];
  const std::array<double, 3> u{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const std::array<double, 3> v{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                          u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  double inward = 0.0;
  for (std::size_t a = 0; a < 3; ++a) inward += n[a] * (elementCentre[a] - faceCentre[a]);
  if (length > 0.0) {
    const double sign = inward < 0.0 ? -1.0 : 1.0;
    for (std::size_t a = 0; a < 3; ++a) p.slope += sign * n[a] / length * gradient[a];
  }
  return p;
}

// Where a model's bulk edge lies [m]: the kinetic model's grid ends there, the Boltzmann model's
// sheath is that thick (as its last advance left it). A sheath that reaches past the first volume
// nodes has its bulk beyond them: the potential is then taken at the nodes' distance.
double BulkEdgeDistance(const SheathModel& model) {
  const double edge = model.kinetic ? model.sheathLength : model.sheathThickness;
  const double distance = std::min(edge, model.probeDistance);
  return std::isfinite(distance) && distance > 0.0 ? distance : 0.0;
}

double SurfIChargeFromPotential(int node) {
  const auto& v = sim.fem->potential;
  return node >= 0 && static_cast<std::size_t>(node) < v.size() ? v[static_cast<std::size_t>(node)]
                                                                : 0.0;
}

}  // namespace

void picCharge::SetWallEmission(SheathModel& model, int surface, double step) {
  ReadNew& r = sim;
  // The field at the wall: the model's field at its wall node.
  const double wallField = model.gridField.empty() ? 0.0 : std::abs(model.gridField.front());
  for (std::size_t k = 0; k < model.environments.size(); ++k) {
    if (model.environments[k].species != 1) continue;
    if (const auto t = r.picSettings.sheathThermionicSurfaces.find(surface);
        t != r.picSettings.sheathThermionicSurfaces.end() && k < model.thermionicFlags.size()) {
      bool flag = model.thermionicFlags[k];
      ApplyEmissionLimit(
          ThermionicElectrons(t->second[2], t->second[1], wallField, model.surfaceArea, step), flag,
          model.thermionicAmount);
      model.thermionicFlags[k] = flag;
    }
    if (const auto f = r.picSettings.sheathFieldEmissionSurfaces.find(surface);
        f != r.picSettings.sheathFieldEmissionSurfaces.end() &&
        k < model.fieldEmissionFlags.size()) {
      bool flag = model.fieldEmissionFlags[k];
      ApplyEmissionLimit(FieldEmissionElectrons(f->second[0], wallField, model.surfaceArea, step),
                         flag, model.fieldEmissionAmount);
      model.fieldEmissionFlags[k] = flag;
    }
  }
}

void picCharge::ProcessSheaths(double step) {
  ReadNew& r = sim;
  const std::size_t P = r.nodes.size();
  for (auto* v : {&r.picArrays.sheathNodePotential, &r.picArrays.sheathNodeDebyeLength,
                  &r.picArrays.sheathNodeProbeDistance, &r.picArrays.sheathNodeEdgeVelocity,
                  &r.picArrays.sheathNodeEdgePotential}) {
    v->assign(P, 0.0);
  }
  for (auto& v : r.picArrays.sheathNodeMomentum) v.assign(P, 0.0);
  // Which nodes this process wrote, to combine the processes' values below.
  std::vector<double> written(P, 0.0);

  // Per boundary index: count, Te, ne, ni, Ti, and the potential in front of the faces with its
  // slope (FacePotential).
  const int electronRow = r.electronEnvironment + 1;
  std::vector<std::array<double, 7>> means;
  if (r.picSettings.bulkSheathModel && r.maxBoundaryId >= 0) {
    means.assign(static_cast<std::size_t>(r.maxBoundaryId) + 1, {});
    for (std::size_t f = 0; f < r.boundaryFaces.size() && f < r.faceParents.size(); ++f) {
      const int b = r.boundaryFaces[f].back();
      const int e = r.faceParents[f];
      if (b < 0 || static_cast<std::size_t>(b) >= means.size() || e < 0) continue;
      const IonValues ions = IonsOf(r, e);
      auto& m = means[static_cast<std::size_t>(b)];
      m[0] += 1.0;
      m[1] += Row(r.elementMoments.elementTemperature, electronRow, e);
      m[2] += Row(r.elementMoments.elementDensity, electronRow, e);
      m[3] += ions.density;
      m[4] += ions.temperature;
      const FacePotential front = FacePotentialOf(r, f);
      m[5] += front.atFace;
      m[6] += front.slope;
    }
  }
  const BoundaryValueInputs boundaryInputs{r.femSettings.boundaryConditions,
                                           r.femSettings.boundaryTables,
                                           r.picSettings.dcBias,
                                           r.femSolverSurface,
                                           LookupSurfacePotentialSeam,
                                           SurfIChargeFromPotential};
  const double now = r.fem->currentTime;

  for (std::size_t s = 0; s < sheathModels.size(); ++s) {
    SheathModel& model = sheathModels[s];
    const auto faceEntry = sheathModelFace.find(static_cast<int>(s));
    if (faceEntry == sheathModelFace.end()) continue;
    const auto F = static_cast<std::size_t>(faceEntry->second);
    const std::vector<int>& face = r.boundaryFaces[F];
    const int b = face.back();
    const int surface = b + 1;
    const int e = r.faceParents[F];
    if (model.kinetic) {
      for (std::size_t k = 0; k < model.environments.size(); ++k) {
        double vx = 0.0, vy = 0.0, vz = 0.0;
        const auto rows = r.picSettings.sheathDensitySurfaceIndex.find(surface);
        if (rows != r.picSettings.sheathDensitySurfaceIndex.end() &&
            rows->second.contains(static_cast<int>(k) + 1) && k < model.densitySourceFlags.size()) {
          const double R = SheathSurfaceDensityValue(r.picSettings, now, surface,
                                                     static_cast<int>(k), &vx, &vy, &vz);
          if (vx > -1e10 && vy > -1e10 && vz > -1e10) {
            model.sourceVelocityX[k] = vx;
            model.sourceVelocityY[k] = vy;
            model.sourceVelocityZ[k] = vz;
          }
          model.densitySourceFlags[k] = true;
          model.sourceDensity[k] = R;
        }
      }
      SetWallEmission(model, surface, step);
    }
    const std::vector<int> faceNodes(face.begin(), face.end() - 1);
    model.surfacePotential = SheathBoundaryPotential(boundaryInputs, b, faceNodes, now);
    if (!means.empty() && static_cast<std::size_t>(b) < means.size()) {
      const auto& m = means[static_cast<std::size_t>(b)];
      model.electronTemperature = m[1] / m[0];
      model.electronDensity = m[2] / m[0];
      model.ionDensity = m[3] / m[0];
      model.ionTemperature = m[4] / m[0];
      model.bulkPotential = (m[5] + BulkEdgeDistance(model) * m[6]) / m[0];
    } else {
      const IonValues ions = IonsOf(r, e);
      model.electronTemperature = Row(r.elementMoments.elementTemperature, electronRow, e);
      model.electronDensity = Row(r.elementMoments.elementDensity, electronRow, e);
      model.ionDensity = ions.density;
      model.ionTemperature = ions.temperature;
      const FacePotential front = FacePotentialOf(r, F);
      model.bulkPotential = front.atFace + BulkEdgeDistance(model) * front.slope;
    }
    if (r.ionEnvironment != -1) {
      model.ionMass =
          protonMass * environments[static_cast<std::size_t>(r.ionEnvironment)].massMultiplier;
    } else {
      model.ionMass =
          r.fluidSettings.fluidParticleMass[static_cast<std::size_t>(r.fluidIonComponent)];
    }
    model.outerStep = step;
    model.Advance();

    for (const int n : faceNodes) {
      const auto node = static_cast<std::size_t>(n);
      written[node] = 1.0;
      r.picArrays.sheathNodePotential[node] = model.nodePotential;
      if (model.kinetic) {
        for (std::size_t c = 0; c < 6 && c < model.edgeMomentum.size(); ++c) {
          r.picArrays.sheathNodeMomentum[c][node] = model.edgeMomentum[c];
        }
      } else {
        r.picArrays.sheathNodeDebyeLength[node] = model.debyeLength;
        r.picArrays.sheathNodeProbeDistance[node] = model.probeDistance;
        r.picArrays.sheathNodeEdgeVelocity[node] = model.edgeVelocity;
        r.picArrays.sheathNodeEdgePotential[node] = model.edgePotential;
      }
    }
  }

  // Each node takes the value of its owner when the owner wrote one, else the mean of the values
  // the processes holding a face there wrote: a face whose element another process owns still
  // reaches the node.
  const int me = static_cast<int>(ComputeIndex());
  std::vector<double> ownerWrote(P, 0.0);
  for (std::size_t node = 0; node < P; ++node) {
    if (written[node] > 0.0 && r.OwnerOf(static_cast<int>(node)) == me) ownerWrote[node] = 1.0;
  }
  std::vector<double> writers = written;
  SumOverPicRanks(ownerWrote);
  SumOverPicRanks(writers);
  for (auto* v : {&r.picArrays.sheathNodePotential, &r.picArrays.sheathNodeDebyeLength,
                  &r.picArrays.sheathNodeProbeDistance, &r.picArrays.sheathNodeEdgeVelocity,
                  &r.picArrays.sheathNodeEdgePotential}) {
    std::vector<double> owned(P, 0.0);
    std::vector<double> any = *v;
    for (std::size_t node = 0; node < P; ++node) {
      if (written[node] > 0.0 && r.OwnerOf(static_cast<int>(node)) == me) owned[node] = (*v)[node];
    }
    SumOverPicRanks(owned);
    SumOverPicRanks(any);
    for (std::size_t node = 0; node < P; ++node) {
      (*v)[node] = ownerWrote[node] > 0.0 ? owned[node]
                   : writers[node] > 0.0  ? any[node] / writers[node]
                                          : 0.0;
    }
  }
  for (auto& v : r.picArrays.sheathNodeMomentum) SumOverPicRanks(v);
}

void picCharge::ExchangeSheathParticles() {
  ReadNew& r = sim;
  // With the sheath environments from file the ions belong to the fluid: the ions leaving every
  // sheath fill its element evenly, so each node of the element takes the mass of its shape
  // function's share of the element, as density over the volume its node value stands for. The
  // fluid so gains the mass the sheath let out, whatever the element's shape and the sizes of its
  // neighbours. Each process adds its own sheaths; the sum reaches every process, so that every
  // copy of the fluid agrees. The entry after the nodes carries the mass let out, for the log.
  const auto ionComponent = static_cast<std::size_t>(r.fluidIonComponent);
  const bool ionsToFluid = sheathEnvironmentsFromFile && r.fluid && r.fluidIonComponent >= 0 &&
                           ionComponent < r.fluid->massDensity.size() &&
                           ionComponent < r.fluidSettings.fluidParticleMass.size();
  std::vector<double> fluidIonMass;
  const std::size_t fluidNodes = ionsToFluid ? r.fluid->massDensity[ionComponent].size() : 0;
  if (ionsToFluid) fluidIonMass.assign(fluidNodes + 1, 0.0);
  for (std::size_t s = 0; s < sheathModels.size(); ++s) {
    SheathModel& model = sheathModels[s];
    if (!model.kinetic) continue;
    const auto faceEntry = sheathModelFace.find(static_cast<int>(s));
    if (faceEntry == sheathModelFace.end()) continue;
    const int e = r.faceParents[static_cast<std::size_t>(faceEntry->second)];
    const double V = r.elementVolumes[static_cast<std::size_t>(e)];
    const double A = model.surfaceArea;
    double ni = 0.0, Gi = 0.0, ne = 0.0, Ge = 0.0;
    for (std::size_t k = 0; k < model.escapedWeight.size(); ++k) {
      const double w = model.escapedWeight[k] * model.escapedTimeFactor[k];
      if (model.escapedCharge[k] > 0.0) {
        ni += w / V;
        Gi += w * model.escapedSpeed[k] / V;
      } else {
        ne += w / V;
        Ge += w * model.escapedSpeed[k] / V;
      }
    }
    ni *= A;
    Gi *= A;
    ne *= A;
    Ge *= A;
    for (std::size_t j = 0; j < environments.size(); ++j) {
      const PlasmaEnvironment& env = environments[j];
      const bool electrons = env.species == 1;
      if (!electrons && sheathEnvironmentsFromFile) continue;
      const double N = electrons ? ne : ni;
      const double G = electrons ? Ge : Gi;
      const double m =
          electrons ? env.massMultiplier * electronMass : env.massMultiplier * protonMass;
      const double q = (electrons ? -1.0 : 1.0) * env.chargeMultiplier * elementaryCharge;
      const double nj = Row(r.elementMoments.elementDensity, static_cast<int>(j) + 1, e);
      const auto f = static_cast<double>(elementParticles[j][static_cast<std::size_t>(e)].size());
      if (!(V * N > 1.0)) continue;
      double c = 2.0;
      if (nj > 0.0) {
        if (!(N / nj > 1e-6)) continue;
        c = std::max(2.0, std::floor(f * N / nj));
        if (c > f) c = std::min(c, 10.0);
      }
      const double speed = G / N;
      const double w = V * N / c;
      for (int p = 0; p < static_cast<int>(c); ++p) {
        if (!GrowParticleArrays(particleCount + 1) || !HasFreeSlots(1)) break;
        const auto i = static_cast<ParticleIndex>(particleCount);
        const Point3 x = RandomPointInElement(e);
        positionX[i] = x[0];
        positionY[i] = x[1];
        positionZ[i] = x[2];
        environmentIndex[i] = static_cast<int>(j);
        velocityX[i] = speed * model.surfaceNormal[0];
        velocityY[i] = speed * model.surfaceNormal[1];
        velocityZ[i] = speed * model.surfaceNormal[2];
        element[i] = e;
        mass[i] = m;
        weight[i] = w;
        charge[i] = w * q;
        alive[i] = 1;
        pendingNormalize[i] = 1;
        elementParticles[j][static_cast<std::size_t>(e)].insert(i);
        particleCount += 1;
      }
    }
    if (ionsToFluid) {
      const std::vector<int>& nodes = r.elements[static_cast<std::size_t>(e)];
      const int count = static_cast<int>(nodes.size()) - 1;
      const double ionMass = ni * V * r.fluidSettings.fluidParticleMass[ionComponent];
      double shares = 0.0;
      for (int k = 0; k < count; ++k) shares += ShapeVolume(r, e, k);
      for (int k = 0; k < count && shares > 0.0; ++k) {
        const auto node = static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)]);
        if (node >= fluidNodes || node >= r.nodeShapeVolume.size() ||
            !(r.nodeShapeVolume[node] > 0.0))
          continue;
        fluidIonMass[node] += ionMass * ShapeVolume(r, e, k) / shares / r.nodeShapeVolume[node];
      }
      fluidIonMass[fluidNodes] += ionMass;
    }
    for (auto* list : {&model.escapedPosition, &model.escapedSpeed, &model.escapedCharge,
                       &model.escapedMass, &model.escapedWeight, &model.escapedTimeFactor}) {
      list->clear();
    }
    model.escapedEnvironment.clear();
  }
  if (ionsToFluid) {
    SumOverPicRanks(fluidIonMass);
    std::vector<double>& ionMass = r.fluid->massDensity[ionComponent];
    for (std::size_t node = 0; node < fluidNodes; ++node) ionMass[node] += fluidIonMass[node];
    std::ostringstream line;
    line << "Sheath Ions to Fluid: " << std::scientific << std::setprecision(10)
         << fluidIonMass[fluidNodes] << " kg";
    *logStream << line.str() << '\n';
  }
}
