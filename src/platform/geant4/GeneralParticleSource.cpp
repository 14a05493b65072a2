// The general particle source of the stand-in and its "/gps/" commands.

#include <algorithm>
#include <memory>
#include <vector>

#include "G4Event.hh"
#include "G4GeneralParticleSource.hh"
#include "G4IonTable.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4SystemOfUnits.hh"
#include "G4UIcommand.hh"
#include "G4UImessenger.hh"
#include "Randomize.hh"
#include "platform/geant4/CommandText.h"

using g4standin::ParseBool;
using g4standin::ParseDouble;
using g4standin::ParseInt;
using g4standin::SplitTokens;
using g4standin::UnitValue;

// Keeps a list of single particle sources with their intensities and lets text commands configure
// them. One messenger serves the process: the first live general source creates it, the last one
// destroyed removes it, and commands go to the most recently created one still alive. SetNewValue
// splits the text, Apply checks it and calls the setters, and accepted text is then recorded with
// the current source. GeneratePrimaryVertex adds no particles to the event; it counts the call and
// selects the current source, by a replayed index or by a random choice weighted by intensity.
void G4SPSEneDistribution::ReSetHist(const G4String& type) {
  if (type == "energy") energyHistogram.clear();
  if (type == "arb") arbHistogram.clear();
}

namespace {
// The "/gps/" commands, acting on the latest live general particle source. Every command is
// recorded in the current source's settings; those below that carry a value the program or its
// tests read are also applied.
class GpsMessenger : public G4UImessenger {
public:
  // The commands are registered without parameters, so G4UIcommand::CheckParameters passes their
  // text through unread and Apply has to do all the checking. A path listed here without a branch
  // in Apply is accepted with any text and only recorded.
  GpsMessenger() {
    static constexpr const char* paths[] = {"/gps/source/add",
                                            "/gps/source/list",
                                            "/gps/source/clear",
                                            "/gps/source/show",
                                            "/gps/source/set",
                                            "/gps/source/delete",
                                            "/gps/source/multiplevertex",
                                            "/gps/source/flatsampling",
                                            "/gps/source/intensity",
                                            "/gps/particle",
                                            "/gps/ion",
                                            "/gps/ionL",
                                            "/gps/number",
                                            "/gps/List",
                                            "/gps/direction",
                                            "/gps/position",
                                            "/gps/energy",
                                            "/gps/polarization",
                                            "/gps/time",
                                            "/gps/verbose",
                                            "/gps/pos/type",
                                            "/gps/pos/shape",
                                            "/gps/pos/centre",
                                            "/gps/pos/rot1",
                                            "/gps/pos/rot2",
                                            "/gps/pos/halfx",
                                            "/gps/pos/halfy",
                                            "/gps/pos/halfz",
                                            "/gps/pos/radius",
                                            "/gps/pos/radius0",
                                            "/gps/pos/sigma_r",
                                            "/gps/pos/sigma_x",
                                            "/gps/pos/sigma_y",
                                            "/gps/pos/paralp",
                                            "/gps/pos/parthe",
                                            "/gps/pos/parphi",
                                            "/gps/pos/confine",
                                            "/gps/ang/type",
                                            "/gps/ang/rot1",
                                            "/gps/ang/rot2",
                                            "/gps/ang/mintheta",
                                            "/gps/ang/maxtheta",
                                            "/gps/ang/minphi",
                                            "/gps/ang/maxphi",
                                            "/gps/ang/sigma_r",
                                            "/gps/ang/sigma_x",
                                            "/gps/ang/sigma_y",
                                            "/gps/ang/focuspoint",
                                            "/gps/ang/user_coor",
                                            "/gps/ang/surface",
                                            "/gps/ene/type",
                                            "/gps/ene/min",
                                            "/gps/ene/max",
                                            "/gps/ene/mono",
                                            "/gps/ene/sigma",
                                            "/gps/ene/alpha",
                                            "/gps/ene/temp",
                                            "/gps/ene/ezero",
                                            "/gps/ene/gradient",
                                            "/gps/ene/intercept",
                                            "/gps/ene/arbInt",
                                            "/gps/ene/calculate",
                                            "/gps/ene/emspec",
                                            "/gps/ene/diffspec",
                                            "/gps/ene/applyEgyWeight",
                                            "/gps/hist/type",
                                            "/gps/hist/reset",
                                            "/gps/hist/point",
                                            "/gps/hist/file",
                                            "/gps/hist/inter"};
    for (const char* path : paths) commands.push_back(std::make_unique<G4UIcommand>(path, this));
  }

  // Holds borrowed pointers in order of creation. The constructor and destructor of
  // G4GeneralParticleSource keep the list up to date, so an entry is never left dangling.
  static std::vector<G4GeneralParticleSource*>& Sources() {
    static std::vector<G4GeneralParticleSource*> live;
    return live;
  }

  void SetNewValue(G4UIcommand* command, G4String value) override {
    if (Sources().empty()) {
      return command->CommandFailed(fIllegalApplicationState, "no general particle source");
    }
    G4GeneralParticleSource& gps = *Sources().back();
    const G4String& path = command->GetCommandPath();
    const std::vector<std::string> t = SplitTokens(value);
    // A false result skips the recording, so the settings hold no text that was refused.
    if (!Apply(gps, command, path, t)) return;
    // The current source is fetched again here because Apply may have changed it:
    // "/gps/source/add" is recorded in the source it has just added. Giving the same path again
    // overwrites the earlier text.
    gps.GetCurrentSource()->Settings()[path] = value;
  }

private:
  // A value with an optional unit (default `unit` when none is given).
  static bool Dimensioned(const std::vector<std::string>& t, std::size_t first, double unit,
                          double& value) {
    // Reads one number at position first and at most one unit after it; further tokens are
    // refused. With keV as the default, "2" means 2 keV and "2 MeV" means 2 MeV.
    if (t.size() < first + 1 || t.size() > first + 2 || !ParseDouble(t[first], value)) {
      return false;
    }
    if (t.size() == first + 2) {
      unit = UnitValue(t[first + 1]);
      // A unit value of zero is treated as an unknown unit, since it would otherwise turn every
      // number into zero.
      if (unit == 0.0) return false;
    }
    value *= unit;
    return true;
  }

  static bool Vector3(const std::vector<std::string>& t, double unit, G4ThreeVector& v) {
    double c[3];
    // The count is checked before any token is indexed. The optional fourth token is one unit for
    // all three components, and v is set only when everything has been read.
    if (t.size() < 3 || t.size() > 4) return false;
    for (int i = 0; i < 3; ++i) {
      if (!ParseDouble(t[i], c[i])) return false;
    }
    if (t.size() == 4) {
      unit = UnitValue(t[3]);
      if (unit == 0.0) return false;
    }
    v.set(c[0] * unit, c[1] * unit, c[2] * unit);
    return true;
  }

  // False when the command failed (and was told so).
  bool Apply(G4GeneralParticleSource& gps, G4UIcommand* command, const G4String& path,
             const std::vector<std::string>& t) {
    // Reports the failure and returns false, so that a branch can refuse its input in a single
    // return statement.
    auto fail = [&](const char* expected) {
      command->CommandFailed(std::string("expected ") + expected);
      return false;
    };
    // Taken before the command acts. The branches that add, clear or delete sources must not use
    // it afterwards, because clearing or deleting can destroy the object it points to.
    G4SingleParticleSource* source = gps.GetCurrentSource();
    double x = 0.0;
    int i = 0;
    if (path == "/gps/source/add") {
      // Zero is allowed and gives a source that the weighted choice passes over as long as another
      // has a positive intensity. Negative values would upset the running subtraction in
      // GeneratePrimaryVertex.
      if (t.size() != 1 || !ParseDouble(t[0], x) || x < 0.0) return fail("an intensity >= 0");
      gps.AddaSource(x);
    } else if (path == "/gps/source/set") {
      if (t.size() != 1 || !ParseInt(t[0], i)) return fail("a source index");
      // Tested here although SetCurrentSourceto tests it too, because that method only warns. This
      // way the command itself fails and is not recorded.
      if (i < 0 || i >= gps.GetNumberofSource()) {
        command->CommandFailed(fParameterOutOfRange, "no source " + t[0]);
        return false;
      }
      gps.SetCurrentSourceto(i);
    } else if (path == "/gps/source/intensity") {
      if (t.size() != 1 || !ParseDouble(t[0], x) || x < 0.0) return fail("an intensity >= 0");
      gps.SetCurrentSourceIntensity(x);
    } else if (path == "/gps/source/delete") {
      if (t.size() != 1 || !ParseInt(t[0], i)) return fail("a source index");
      // DeleteaSource answers a bad index, or an attempt to delete the only source, with a warning
      // and not with a failed command.
      gps.DeleteaSource(i);
      return false;  // the source that held the settings is gone
    } else if (path == "/gps/source/clear") {
      // One fresh source is left afterwards, and this command is recorded in it.
      gps.ClearAll();
    } else if (path == "/gps/source/list") {
      gps.ListSource();
    } else if (path == "/gps/particle") {
      if (t.size() != 1) return fail("a particle name");
      G4ParticleDefinition* particle = G4ParticleTable::GetParticleTable()->FindParticle(t[0]);
      if (!particle) {
        command->CommandFailed(fParameterOutOfCandidates, "no particle " + t[0]);
        return false;
      }
      source->SetParticleDefinition(particle);
      // The charge is set along with the particle, so that a charge left by an earlier "/gps/ion"
      // does not stay in force.
      source->SetParticleCharge(particle->GetPDGCharge());
    } else if (path == "/gps/ion") {
      int z = 0, a = 0, q = 0;
      double e = 0.0;
      // Charge and excitation energy are optional, and the energy is a plain number in keV with no
      // unit token. Whether Z and A make sense is left to GetIon, whose null result is reported as
      // a failure below.
      if (t.size() < 2 || t.size() > 4 || !ParseInt(t[0], z) || !ParseInt(t[1], a) ||
          (t.size() >= 3 && !ParseInt(t[2], q)) || (t.size() == 4 && !ParseDouble(t[3], e))) {
        return fail("Z A [Q E]");
      }
      G4ParticleDefinition* ion = G4IonTable::GetIonTable()->GetIon(z, a, e * CLHEP::keV);
      if (!ion) {
        command->CommandFailed(fParameterOutOfRange, "no such ion");
        return false;
      }
      source->SetParticleDefinition(ion);
      // Without a charge the ion counts as fully stripped: "26 55" gives charge 26, while "26 55
      // 2" gives 2. An explicit 0 is honoured, because the test is on the number of tokens and not
      // on the value.
      source->SetParticleCharge(t.size() >= 3 ? q : z);
    } else if (path == "/gps/number") {
      if (t.size() != 1 || !ParseInt(t[0], i) || i < 1) return fail("a count >= 1");
      source->SetNumberOfParticles(i);
    } else if (path == "/gps/energy" || path == "/gps/ene/mono") {
      if (!Dimensioned(t, 0, CLHEP::keV, x)) return fail("an energy [unit]");
      // "/gps/energy" also switches the distribution to "Mono", while "/gps/ene/mono" sets the
      // energy and leaves the type as it is.
      if (path == "/gps/energy") source->GetEneDist()->SetEnergyDisType("Mono");
      source->GetEneDist()->SetMonoEnergy(x);
    } else if (path == "/gps/ene/type") {
      if (t.size() != 1) return fail("a distribution type");
      source->GetEneDist()->SetEnergyDisType(t[0]);
    } else if (path == "/gps/ene/min" || path == "/gps/ene/max") {
      if (!Dimensioned(t, 0, CLHEP::keV, x)) return fail("an energy [unit]");
      if (path == "/gps/ene/min")
        source->GetEneDist()->SetEmin(x);
      else
        source->GetEneDist()->SetEmax(x);
    } else if (path == "/gps/hist/type") {
      if (t.size() != 1) return fail("a histogram type");
      // The chosen type is kept in the messenger and not in the source, so it stays in force for
      // later points even after another source becomes current.
      histogramType = t[0];
    } else if (path == "/gps/hist/point") {
      double y = 0.0;
      if (t.size() != 2 || !ParseDouble(t[0], x) || !ParseDouble(t[1], y)) {
        return fail("<abscissa> <value>");
      }
      // Points go to the histogram chosen last, which is "energy" at the start. Under any other
      // type than these two a point is accepted and recorded, but added to no histogram.
      if (histogramType == "energy") source->GetEneDist()->UserEnergyHisto({x, y});
      if (histogramType == "arb") source->GetEneDist()->ArbEnergyHisto({x, y});
    } else if (path == "/gps/hist/reset") {
      if (t.size() > 1) return fail("a histogram type");
      // Without an argument the histogram chosen last is cleared. An argument names another for
      // this call only and does not change the choice.
      source->GetEneDist()->ReSetHist(t.empty() ? histogramType : t[0]);
    } else if (path == "/gps/hist/inter") {
      if (t.size() != 1) return fail("an interpolation type");
      source->GetEneDist()->ArbInterpolate(t[0]);
    } else if (path == "/gps/pos/type") {
      if (t.size() != 1) return fail("a position type");
      source->GetPosDist()->SetPosDisType(t[0]);
    } else if (path == "/gps/pos/shape") {
      if (t.size() != 1) return fail("a shape");
      source->GetPosDist()->SetPosDisShape(t[0]);
    } else if (path == "/gps/pos/centre" || path == "/gps/position") {
      G4ThreeVector centre;
      if (!Vector3(t, CLHEP::cm, centre)) return fail("x y z [unit]");
      // "/gps/position" also makes the source a point, while "/gps/pos/centre" moves it and keeps
      // its type. Bare numbers are in cm in both cases.
      if (path == "/gps/position") source->GetPosDist()->SetPosDisType("Point");
      source->GetPosDist()->SetCentreCoords(centre);
    } else if (path == "/gps/pos/radius" || path == "/gps/pos/halfx" || path == "/gps/pos/halfy" ||
               path == "/gps/pos/halfz") {
      if (!Dimensioned(t, 0, CLHEP::cm, x)) return fail("a length [unit]");
      G4SPSPosDistribution* pos = source->GetPosDist();
      if (path == "/gps/pos/radius") pos->SetRadius(x);
      if (path == "/gps/pos/halfx") pos->SetHalfX(x);
      if (path == "/gps/pos/halfy") pos->SetHalfY(x);
      if (path == "/gps/pos/halfz") pos->SetHalfZ(x);
    } else if (path == "/gps/ang/type") {
      if (t.size() != 1) return fail("an angular distribution type");
      source->GetAngDist()->SetAngDistType(t[0]);
    } else if (path == "/gps/ang/mintheta" || path == "/gps/ang/maxtheta" ||
               path == "/gps/ang/minphi" || path == "/gps/ang/maxphi") {
      // Bare numbers are radians, so a right angle in degrees has to be given as "90 deg".
      if (!Dimensioned(t, 0, CLHEP::rad, x)) return fail("an angle [unit]");
      G4SPSAngDistribution* ang = source->GetAngDist();
      if (path == "/gps/ang/mintheta") ang->SetMinTheta(x);
      if (path == "/gps/ang/maxtheta") ang->SetMaxTheta(x);
      if (path == "/gps/ang/minphi") ang->SetMinPhi(x);
      if (path == "/gps/ang/maxphi") ang->SetMaxPhi(x);
    } else if (path == "/gps/direction") {
      G4ThreeVector direction;
      // The zero vector is refused because it has no direction to normalise. The length of any
      // other vector does not matter: "0 0 5" becomes (0, 0, 1).
      if (!Vector3(t, 1.0, direction) || direction.mag2() == 0.0) return fail("a direction x y z");
      source->GetAngDist()->SetAngDistType("planar");
      source->GetAngDist()->SetParticleMomentumDirection(direction.unit());
    } else if (path == "/gps/source/multiplevertex" || path == "/gps/source/flatsampling") {
      // The flag is parsed only to check the text, which SetNewValue then records.
      bool flag = false;
      if (t.size() != 1 || !ParseBool(t[0], flag)) return fail("a boolean");
    }
    return true;
  }

  std::vector<std::unique_ptr<G4UIcommand>> commands;
  G4String histogramType = "energy";
};

// A null pointer here means that no general source is alive. The first constructor fills it and
// the last destructor empties it.
std::unique_ptr<GpsMessenger>& Messenger() {
  static std::unique_ptr<GpsMessenger> messenger;
  return messenger;
}
}  // namespace

G4GeneralParticleSource::G4GeneralParticleSource() {
  // Starts with one source of intensity 1, since the other methods rely on the list never being
  // empty. The two vectors run in parallel: intensities[i] belongs to sources[i].
  sources.push_back(std::make_unique<G4SingleParticleSource>());
  intensities.push_back(1.0);
  if (!Messenger()) Messenger() = std::make_unique<GpsMessenger>();
  GpsMessenger::Sources().push_back(this);
}

G4GeneralParticleSource::~G4GeneralParticleSource() {
  // Erases by pointer and not from the end, so the objects may be destroyed in any order. Commands
  // then go to the latest one that remains.
  std::erase(GpsMessenger::Sources(), this);
  // Destroys the command objects too, and with them the chosen histogram type, so a later general
  // source starts again with "energy".
  if (GpsMessenger::Sources().empty()) Messenger().reset();
}

void G4GeneralParticleSource::AddaSource(G4double intensity) {
  sources.push_back(std::make_unique<G4SingleParticleSource>());
  intensities.push_back(intensity);
  // The new source becomes the current one, so the commands that follow configure it.
  currentSourceIndex = GetNumberofSource() - 1;
}

void G4GeneralParticleSource::SetCurrentSourceto(G4int i) {
  // A bad index gives a warning and leaves the current source as it was.
  if (i < 0 || i >= GetNumberofSource()) {
    G4ExceptionDescription message;
    message << "no source " << i << " among " << GetNumberofSource();
    G4Exception("G4GeneralParticleSource::SetCurrentSourceto", "StandInNoSuchSource", JustWarning,
                message);
    return;
  }
  currentSourceIndex = i;
}

void G4GeneralParticleSource::SetCurrentSourceIntensity(G4double intensity) {
  // Needs no range check because every method that changes the lists or the index leaves the index
  // valid.
  intensities[currentSourceIndex] = intensity;
}

void G4GeneralParticleSource::ClearAll() {
  sources.clear();
  intensities.clear();
  currentSourceIndex = 0;
  // Puts one source back at once, so the list is not left empty and index 0 is valid again.
  AddaSource(1.0);
}

void G4GeneralParticleSource::DeleteaSource(G4int index) {
  // The only source cannot be deleted, which keeps the list from becoming empty.
  if (index < 0 || index >= GetNumberofSource() || GetNumberofSource() == 1) {
    G4Exception("G4GeneralParticleSource::DeleteaSource", "StandInNoSuchSource", JustWarning,
                "the source cannot be deleted");
    return;
  }
  // Both vectors must lose the same position, or the intensities would shift to the wrong sources.
  sources.erase(sources.begin() + index);
  intensities.erase(intensities.begin() + index);
  // The old index could now lie past the end or mean a different source, so the first one becomes
  // current, whichever was deleted.
  currentSourceIndex = 0;
}

void G4GeneralParticleSource::ListSource() const {
  G4cout << "The number of particle sources is " << GetNumberofSource() << G4endl;
  for (G4int i = 0; i < GetNumberofSource(); ++i) {
    G4cout << "  source " << i << " intensity " << intensities[i] << G4endl;
  }
}

void G4GeneralParticleSource::GeneratePrimaryVertex(G4Event* evt) {
  // Counted before anything else, so replayed events and calls that fail below are included.
  ++generatedVertices;
  // A negative index means that the event names no source. A null event is treated in the same
  // way.
  const G4int named = evt ? evt->GetReplaySourceIndex() : -1;
  if (named >= 0) {
    // Valid indices end at the number of sources minus one, so an event naming source 2 is refused
    // when only 0 and 1 exist.
    if (named >= GetNumberofSource()) {
      G4ExceptionDescription message;
      message << "the replayed event " << evt->GetEventID() << " names source " << named
              << " but the particle source holds " << GetNumberofSource();
      G4Exception("G4GeneralParticleSource::GeneratePrimaryVertex", "StandInReplaySource",
                  FatalException, message);
      // Reached only if the exception handler lets the program go on. The current source is then
      // unchanged.
      return;
    }
    // A replayed event fixes the source directly and draws no random number.
    currentSourceIndex = named;
    return;
  }
  // A single source needs no choice, and no random number is drawn, so the sequence seen by later
  // code is not shifted.
  if (GetNumberofSource() == 1) {
    currentSourceIndex = 0;
    return;
  }
  double total = 0.0;
  for (double intensity : intensities) total += intensity;
  // Picks a point along the intensities laid end to end. With intensities 1 and 3 and a random
  // number of 0.5, pick starts at 2, drops to 1 after source 0 and to -2 after source 1, which is
  // chosen. A random number of 0.2 gives 0.8, then -0.2, and chooses source 0.
  double pick = G4UniformRand() * total;
  for (G4int i = 0; i < GetNumberofSource(); ++i) {
    // Set before the test, so that the last source is kept if rounding prevents pick from falling
    // below zero. The same happens when all intensities are zero.
    currentSourceIndex = i;
    pick -= intensities[i];
    // The comparison is strict so that a source of zero intensity is not chosen when pick is
    // exactly zero.
    if (pick < 0.0) break;
  }
}
