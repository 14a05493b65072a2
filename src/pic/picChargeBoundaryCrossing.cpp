// What happens to a particle whose move left the mesh or entered another body: it is kept,
// reflected at the face it crossed, re-injected, absorbed with its charge and flux booked, or
// taken into a one-dimensional sheath.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "pic/picCharge.h"

namespace {

// Absorption at or above this probability needs no draw.
constexpr double certainAbsorption = 0.99999;

// The body is the last entry of the element's row. A negative element gives body -1, which the two
// helpers below accept; any other index must lie in the element table and name a non-empty row.
int BodyOf(int element) {
  return element < 0 ? -1 : sim.elements[static_cast<std::size_t>(element)].back();
}

// Entry k of the body's per-environment list, or `fallback` without one.
template <typename T>
T BodyValue(const std::vector<std::vector<T>>& table, int body, std::size_t k, T fallback) {
  // Bodies and environments without an entry are legal input. With rows {{1}, {0, 1}}, body 1 and
  // k 1 give 1, while body 0 and k 1 give the fallback.
  if (body < 0 || static_cast<std::size_t>(body) >= table.size()) return fallback;
  const auto& row = table[static_cast<std::size_t>(body)];
  return k < row.size() ? row[k] : fallback;
}

// Whether the charge a body collects reaches the field: only through a "ParticlePIC" source among
// the body's sources (its position 1 is its material).
bool KeepsCollectedCharge(int body) {
  const FemSettings& deck = sim.femSettings;
  if (!deck.particlePicSource || body < 0 || static_cast<std::size_t>(body) >= deck.bodies.size())
    return false;
  const std::vector<int>& entry = deck.bodies[static_cast<std::size_t>(body)];
  for (std::size_t k = 0; k < entry.size(); ++k) {
    // Source numbers are one-based and 0 names none. The list {3, 2, 1} tests volumeSources[2] and
    // volumeSources[0].
    const int s = entry[k] - 1;
    if (k == 1 || s < 0 || static_cast<std::size_t>(s) >= deck.volumeSources.size()) continue;
    if (deck.volumeSources[static_cast<std::size_t>(s)].Is("ParticlePIC")) return true;
  }
  return false;
}

// The number of volumes the mesh's elements name; alike on every particle process, which all hold
// the whole element table.
std::size_t VolumeCount() {
  // Starting at -1 gives a mesh without elements a count of 0. A largest index of 4 gives 5, so
  // every body index fits a list of this length.
  int largest = -1;
  for (const std::vector<int>& entry : sim.elements) {
    if (!entry.empty()) largest = std::max(largest, entry.back());
  }
  return static_cast<std::size_t>(largest + 1);
}

// Mirrors v in the plane with normal n, which must have unit length for the speed to be kept;
// either orientation of n gives the same result. For v = (1, 0, -2) and n = (0, 0, 1), vn is -2
// and the result is (1, 0, 2).
Point3 Reflected(const Point3& v, Point3 n) {
  if (v[0] * n[0] + v[1] * n[1] + v[2] * n[2] > 0.0) n = {-n[0], -n[1], -n[2]};
  const double vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
  return {v[0] - 2.0 * vn * n[0], v[1] - 2.0 * vn * n[1], v[2] - 2.0 * vn * n[2]};
}

}  // namespace

// The interval is tested before the remainder is taken, which would otherwise divide by zero. An
// interval of 10 selects update counts 0, 10, 20 and so on.
bool picCharge::IsFluxUpdate() const {
  return sim.picSettings.picFluxOn && fluxInterval > 0 && updateCount % fluxInterval == 0;
}

// Tests the boundary faces listed for element a against the path and returns the first one
// crossed, in list order, with its crossing point in `at`. Without a crossing `hit` stays false
// and the result is only a stand-by: the last face listed for a, or -1 if it has none. Callers
// must therefore test `hit` before relying on `at`.
int picCharge::FindCrossedFace(int a, const Point3& from, const Point3& to, bool& hit, Point3& at,
                               int startElement) const {
  hit = false;
  const auto crossed = [&](int b) {
    if (b < 0 || static_cast<std::size_t>(b) >= elementBoundaryFaces.size()) return -1;
    const std::vector<int>& faces = elementBoundaryFaces[static_cast<std::size_t>(b)];
    if (faces.empty()) return -1;
    for (const int face : faces) {
      const auto& f = sim.boundaryFaces[static_cast<std::size_t>(face)];
      if (ReflectAtFace(from, to, sim.nodes[static_cast<std::size_t>(f[0])],
                        sim.nodes[static_cast<std::size_t>(f[1])],
                        sim.nodes[static_cast<std::size_t>(f[2])], at)) {
        hit = true;
        return face;
      }
    }
    return faces.back();
  };
  const int face = crossed(a);
  if (hit || startElement < 0) return face;
  // The path may leave through another element than a, so the walk from the start element names a
  // second candidate. Its face counts only on a real crossing; otherwise the stand-by face of a is
  // returned.
  const std::optional<int> leaving = WalkExitElement(from, to, startElement, -1, true);
  if (!leaving || *leaving == a) return face;
  const int other = crossed(*leaving);
  return hit ? other : face;
}

// Settles one particle after its move, from its previous and current element. The sheath test
// comes first and ends the matter; then an absorption probability is chosen and compared with a
// random draw, and a particle that survives the draw continues, reflects or is re-injected. The
// previous position, velocity and element must still be those from before the move.
void picCharge::HandleBoundaryCrossing(ParticleIndex i, double dt) {
  ReadNew& r = sim;
  const int e0 = previousElement[i];
  const int e = element[i];
  const int k = environmentIndex[i];
  const auto ku = static_cast<std::size_t>(k);
  const bool outside = e == -1;
  // The slot is only marked dead, so other particles keep their indices, and its position,
  // velocity and charge stay readable for the booking that follows.
  const auto remove = [&] {
    if (ku < liveCount.size()) liveCount[ku] -= 1.0;
    alive[i] = 0;
  };
  const Point3 start{previousPositionX[i], previousPositionY[i], previousPositionZ[i]};
  const auto backToStart = [&] {
    positionX[i] = start[0];
    positionY[i] = start[1];
    positionZ[i] = start[2];
    element[i] = e0;
  };

  // A particle leaving through a sheath face of this process ends in that face's sheath model.
  if (r.setupSwitches.picSheathModel && outside) {
    const int a = FindExitFace(i);
    const bool open = ku < openSurfaceElements.size() && openSurfaceElements[ku].contains(a);
    if (a != -1 && elementSheathModel.contains(a) && !open &&
        PicOwnerOf(a) == static_cast<int>(ComputeIndex())) {
      const Point3 before{previousVelocityX[i], previousVelocityY[i], previousVelocityZ[i]};
      bool hit = false;
      Point3 at{};
      // The crossing has to be found before backToStart overwrites the end of the path.
      const int face =
          FindCrossedFace(a, start, {positionX[i], positionY[i], positionZ[i]}, hit, at, e0);
      backToStart();
      // Without a crossing there is no dependable normal, so the velocity from before the move is
      // simply reversed.
      const Point3 v = face >= 0 && hit
                           ? Reflected(before, r.faceNormals[static_cast<std::size_t>(face)])
                           : Point3{-before[0], -before[1], -before[2]};
      velocityX[i] = v[0];
      velocityY[i] = v[1];
      velocityZ[i] = v[2];
      remove();
      return;
    }
  }

  // The value -1 means that no loss surface applies. A listed probability of 0 is greater than -1
  // and so still overrides the body's own value.
  double lossProbability = -1.0;
  if (r.picSettings.picLossSurfacesOn && ku < r.picSettings.picLossSurfaces.size() &&
      (outside || BodyValue(r.picSettings.picBodyFlags, BodyOf(e), ku, 0) == 1)) {
    const int a = FindExitFace(i);
    const auto boundary = r.layerElementBoundary.find(a);
    if (a != -1 && boundary != r.layerElementBoundary.end()) {
      const auto found = r.picSettings.picLossSurfaces[ku].find(boundary->second);
      if (found != r.picSettings.picLossSurfaces[ku].end()) lossProbability = found->second;
    }
  }

  // The probability belongs to the body the particle came from; a loss surface overrides it.
  const int b0 = BodyOf(e0);
  double p = BodyValue(r.picSettings.picBodyProbabilities, b0, ku, 0.0);
  if (lossProbability > -1.0) p = lossProbability;
  const bool blocked = IsEnvironmentBlocked(e, k);

  // Books the charge before the slot is given up: as a density, charge over element volume, for
  // the particle source, and as a plain sum per body where the field will not receive it.
  // Particles outside the mesh have no element and skip both.
  const auto chargedAbsorption = [&] {
    if (r.femSettings.particlePicSource && !outside &&
        static_cast<std::size_t>(e) < r.picArrays.specialBoundaryCharge.size()) {
      r.picArrays.specialBoundaryCharge[static_cast<std::size_t>(e)] +=
          charge[i] / r.GetElementVolume(e);
    }
    const int body = BodyOf(e);
    if (!outside && charge[i] != 0.0 && !KeepsCollectedCharge(body)) {
      if (unkeptAbsorbedCharge.empty()) unkeptAbsorbedCharge.assign(VolumeCount(), 0.0);
      if (static_cast<std::size_t>(body) < unkeptAbsorbedCharge.size()) {
        unkeptAbsorbedCharge[static_cast<std::size_t>(body)] += charge[i];
      }
    }
    remove();
    AbsorbParticle(i, dt);
  };

  // This shortcut leaves the random sequence untouched; a probability just as high for an
  // unblocked element still goes through the draw below.
  if (p >= certainAbsorption && blocked) {
    chargedAbsorption();
    return;
  }
  const double draw = r.uniform01(r.rng);
  // Absorption needs a draw below p. With p = 0.3, a draw of 0.5 spares the particle and a draw of
  // 0.1 absorbs it; a spared particle in an unblocked element keeps its move.
  if (p <= draw) {
    if (!blocked) return;
    const bool replace = b0 >= 0 &&
                         static_cast<std::size_t>(b0) < r.picSettings.picBodyReplace.size() &&
                         r.picSettings.picBodyReplace[static_cast<std::size_t>(b0)] == 1;
    if (replace) {
      // The 1 asks ReinjectParticle to book the surface hit itself, since nothing on this path has
      // done so yet. ReflectParticle does its own booking.
      ReinjectParticle(i, dt, 1);
    } else {
      ReflectParticle(i, dt);
    }
    return;
  }
  // A particle inside an unblocked element matches neither branch and lives on, even though the
  // draw fell below p.
  if (outside) {
    remove();
    AbsorbParticle(i, dt);
  } else if (blocked) {
    chargedAbsorption();
  }
}

// Sums the unkept charge over the processes and warns once per body. Each particle process has to
// call it at the same point, including those that absorbed nothing.
void picCharge::NameUnkeptAbsorptions() {
  // The list is as long on every process, which all take part in the sum.
  if (unkeptAbsorbedCharge.empty()) unkeptAbsorbedCharge.assign(VolumeCount(), 0.0);
  SumOverPicRanks(unkeptAbsorbedCharge);
  // Resizing keeps the flags already set, so a body named in an earlier call stays silent.
  unkeptChargeNamed.resize(unkeptAbsorbedCharge.size(), 0);
  std::ostream& log = *logStream;
  for (std::size_t b = 0; b < unkeptAbsorbedCharge.size(); ++b) {
    if (unkeptAbsorbedCharge[b] == 0.0 || unkeptChargeNamed[b] != 0) continue;
    unkeptChargeNamed[b] = 1;
    const std::vector<std::vector<int>>& bodies = sim.femSettings.bodies;
    const int source = b < bodies.size() && !bodies[b].empty() ? bodies[b].front() : 0;
    const std::string where = source > 0 ? "\"Source " + std::to_string(source) + "\"" : "a Source";
    log << "Warning: PIC: body " << b + 1 << " absorbs particles whose charge reaches no field ("
        << unkeptAbsorbedCharge[b]
        << " C in the first step it did): a body keeps the charge it collects only with "
           "\"ParticlePIC\" among its sources; list it in "
        << where << " to keep it" << '\n';
  }
  // Clearing the sums makes the next call report only charge absorbed after this one.
  std::fill(unkeptAbsorbedCharge.begin(), unkeptAbsorbedCharge.end(), 0.0);
}

namespace {

// The flux of particle i through face f on a flux update and, on a "Surf_I_Charge" face, its
// booking as a surface hit; true when it was booked (the caller then re-injects the slot).
bool BookFace(picCharge& pic, ParticleIndex i, int f, double dt) {
  // A face row holds its node indices followed by its boundary index, hence n is one less than the
  // row's size.
  ReadNew& r = sim;
  const auto& face = r.boundaryFaces[static_cast<std::size_t>(f)];
  const std::size_t n = face.size() - 1;
  const auto k = static_cast<std::size_t>(pic.environmentIndex[i]);
  if (pic.IsFluxUpdate() && k + 1 < pic.fluxTally.size()) {
    // The current density q / (n A dt) on each of the face's n nodes.
    const double j =
        pic.charge[i] / (static_cast<double>(n) * r.faceAreas[static_cast<std::size_t>(f)] * dt);
    for (std::size_t m = 0; m < n; ++m) {
      const auto node = static_cast<std::size_t>(face[m]);
      if (node >= pic.fluxTally[0].size() || node >= pic.fluxTally[k + 1].size()) continue;
      pic.fluxTally[0][node] += j;
      pic.fluxTally[k + 1][node] += j;
    }
  }
  if (!r.surfaceChargingOn) return false;
  const int boundary = face.back();
  const bool surfICharge =
      boundary >= 0 &&
      static_cast<std::size_t>(boundary) < r.femSettings.boundaryConditions.size() &&
      r.femSettings.boundaryConditions[static_cast<std::size_t>(boundary)].Is("Surf_I_Charge");
  const auto row = pic.surfaceHitRow.find(f);
  if (!surfICharge || row == pic.surfaceHitRow.end() || row->second < 0 ||
      static_cast<std::size_t>(row->second) >= pic.surfaceHitParticles.size()) {
    return false;
  }
  const auto hitRow = static_cast<std::size_t>(row->second);
  // Index, charge and energy are appended together, so the same position in the three lists
  // describes the same hit.
  pic.surfaceHitParticles[hitRow].push_back(i);
  // The slot is re-injected next, so the charge and energy surface charging needs are taken now.
  if (pic.surfaceHitBookedCharge.size() < pic.surfaceHitParticles.size()) {
    pic.surfaceHitBookedCharge.resize(pic.surfaceHitParticles.size());
    pic.surfaceHitBookedEnergy.resize(pic.surfaceHitParticles.size());
  }
  pic.surfaceHitBookedCharge[hitRow].push_back(pic.charge[i]);
  pic.surfaceHitBookedEnergy[hitRow].push_back(pic.HitKineticEnergy(i));
  return true;
}

}  // namespace

// Books flux and surface hit for a particle already removed, from the path still held in its slot.
// The stand-by face is accepted here, because only the face is needed and not the crossing point.
void picCharge::AbsorbParticle(ParticleIndex i, double dt) {
  if (!IsFluxUpdate() && !sim.surfaceChargingOn) return;
  const int a = FindExitFace(i);
  bool hit = false;
  Point3 at{};
  const int f =
      FindCrossedFace(a, {previousPositionX[i], previousPositionY[i], previousPositionZ[i]},
                      {positionX[i], positionY[i], positionZ[i]}, hit, at, previousElement[i]);
  if (f < 0) return;
  if (BookFace(*this, i, f, dt)) {
    ReinjectParticle(i, dt, 0);
  }
}

// Sends a blocked particle back into the domain. It mirrors the velocity at the crossed face, and
// reverses the whole move when no face or no crossing is found.
void picCharge::ReflectParticle(ParticleIndex i, double dt) {
  ReadNew& r = sim;
  const int e0 = previousElement[i];
  const Point3 start{previousPositionX[i], previousPositionY[i], previousPositionZ[i]};
  const auto turnBack = [&] {
    positionX[i] = start[0];
    positionY[i] = start[1];
    positionZ[i] = start[2];
    element[i] = e0;
    velocityX[i] = -velocityX[i];
    velocityY[i] = -velocityY[i];
    velocityZ[i] = -velocityZ[i];
  };
  const int a = FindExitFace(i);
  if (a == -1) {
    *logStream << "Error code: 519_22_B" << '\n';
    turnBack();
    return;
  }
  bool hit = false;
  Point3 at{};
  const int f = FindCrossedFace(a, start, {positionX[i], positionY[i], positionZ[i]}, hit, at, e0);
  if (f < 0) {
    turnBack();
    return;
  }
  // Booking precedes the crossing test, so a stand-by face can take the hit too. The 0 keeps
  // ReinjectParticle from booking the same hit again.
  if (BookFace(*this, i, f, dt)) {
    ReinjectParticle(i, dt, 0);
    return;
  }
  if (!hit) {
    turnBack();
    return;
  }
  const Point3 v = Reflected({velocityX[i], velocityY[i], velocityZ[i]},
                             r.faceNormals[static_cast<std::size_t>(f)]);
  velocityX[i] = v[0];
  velocityY[i] = v[1];
  velocityZ[i] = v[2];
  // The particle is placed half a step beyond the crossing point, wherever in the step the
  // crossing fell. With dt = 2 and a reflected velocity of (0, 0, 3), it lands 3 above the face.
  const Point3 p{at[0] + 0.5 * dt * v[0], at[1] + 0.5 * dt * v[1], at[2] + 0.5 * dt * v[2]};
  const int landed = FindGridElement(p);
  const auto k = static_cast<std::size_t>(environmentIndex[i]);
  if (landed == -1 || BodyValue(r.picSettings.picBodyFlags, BodyOf(landed), k, 0) == 1) {
    // Back where the move began, but flying away from the face.
    positionX[i] = start[0];
    positionY[i] = start[1];
    positionZ[i] = start[2];
    element[i] = e0;
    return;
  }
  positionX[i] = p[0];
  positionY[i] = p[1];
  positionZ[i] = p[2];
  element[i] = landed;
}
