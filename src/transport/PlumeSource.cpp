/*
 * Reads a plume deck and the XML grid it names, and turns the grid into ion sources of the Geant4
 * general particle source. The constructor reads both files; AddSources has BuildSourceRecords
 * compute the sources, adds them and leaves them silenced; BeamOn raises their intensities for one
 * run and silences them again. AddSources therefore has to come before BeamOn. The lists and
 * presence flags set by ReadPlumeXml decide what is built, and plumeIntensities_ with
 * firstPlumeSource_ ties each added source to its real intensity.
 */
#include "transport/PlumeSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "G4GeneralParticleSource.hh"
#include "G4IonTable.hh"
#include "G4ThreeVector.hh"
#include "G4UImanager.hh"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "numerics/VectorGeometry.h"
#include "transport/PlumeState.h"

namespace {
constexpr double pi = 3.14159265;
constexpr double speedOfLight = 3e8;         // [m/s]
constexpr double nucleonRestEnergy = 931.5;  // [MeV]
constexpr double silencedIntensity = 1e-20;
constexpr const char* plumeDeckName = "plume_spectrum.dat";
constexpr int scatteredBins = 5;

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// The first word of `text` as a finite number.
std::optional<double> FirstNumber(const std::string& text) {
  std::string word;
  std::istringstream(text) >> word;
  double value = 0.0;
  if (word.empty() || ParseNumber(word, value) != NumberCheck::ok) return std::nullopt;
  return value;
}

// The value of an XML one-number line, or nothing when it holds none.
std::optional<double> PlumeValue(const std::string& line) {
  // Cuts at the last '<', then keeps what follows the last '>' before it: "<double>2.5</double>"
  // becomes "<double>2.5" and then "2.5". A line without tags is read as it stands.
  std::string text = line.substr(0, std::min(line.rfind('<'), line.size()));
  if (const std::size_t close = text.rfind('>'); close != std::string::npos) {
    text = text.substr(close + 1);
  }
  return FirstNumber(text);
}

// Whether the lists of a population cover every cell of the grid.
bool CoversGrid(const std::vector<double>& density, const std::vector<double>& velocity,
                std::size_t cells) {
  return density.size() >= cells && velocity.size() >= 3 * cells;
}

// Turns about y first and z second; swapping the two gives another direction. The angles are in
// radians, like the phi that BuildSourceRecords hands to the same VecRotate.
Vector Turned(Vector v, double aboutY, double aboutZ) {
  v = VecRotate(v, {0.0, 1.0, 0.0}, aboutY);
  return VecRotate(v, {0.0, 0.0, 1.0}, aboutZ);
}
}  // namespace

// Gives -1 both for an empty line, which is logged, and for a line without a number, so a real
// value of -1 looks the same to the caller.
double ParsePlumeNumber(const std::string& line, std::ostream& log) {
  if (line.empty()) {
    log << "empty string" << '\n';
    return -1.0;
  }
  return PlumeValue(line).value_or(-1.0);
}

// Appends the numbers of one tagged line. A token with nothing after its last '>' repeats the
// value before it, and the closing tag is such a token: "<R>1 2 3 </R>" pushes 1, 2, 3, 3, and the
// final pop leaves 1, 2, 3. `previous` outlives the call, so a line that starts with a bare tag
// takes its first entry from the list read before. On a bad number it returns false, with the
// earlier values still in `list`.
bool ParsePlumeList(const std::string& line, std::vector<double>& list, double& previous) {
  const std::size_t before = list.size();
  for (const std::string& token : Tokens(line)) {
    const std::size_t close = token.rfind('>');
    const std::string text = close == std::string::npos ? token : token.substr(close + 1);
    if (!text.empty()) {
      const std::optional<double> value = FirstNumber(text);
      if (!value) return false;
      previous = *value;
    }
    list.push_back(previous);
  }
  if (list.size() > before) list.pop_back();
  return true;
}

// Polar and azimuthal angle, in radians, of a direction of any length. The arctangents know the
// angles only up to pi, so the signs of the components are checked afterwards and pi is added
// where they disagree. For (-1, 1, -1) theta starts at -0.955 and becomes 2.186, and phi starts at
// -pi/4 and becomes 3pi/4. Phi may come back negative: (0, -1, 0) gives -pi/2.
std::array<double, 2> PlumeDirectionAngles(std::array<double, 3> d) {
  // A zero component is taken as +0: a -0 would turn the polar angle of a direction in the x-y
  // plane from pi/2 to -pi/2.
  for (double& c : d) c = c == 0.0 ? 0.0 : c;
  const auto [dx, dy, dz] = d;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length == 0.0) return {0.0, 0.0};  // a source at rest has no direction
  const double rho = std::sqrt(dx * dx + dy * dy);
  double phi = 0.0;
  if (rho == 0.0) {
    phi = 0.0;
  } else if (dx == 0.0) {
    phi = std::asin(dy / rho);
  } else if (dy == 0.0) {
    phi = std::acos(dx / rho);
  } else {
    phi = std::atan(dy / dx);
  }
  double theta = rho != 0.0 ? std::atan(rho / dz) : std::acos(dz / length);
  // Theta is settled before phi, because the phi tests below use the sign of its sine.
  if ((std::cos(theta) < 0.0 && dz > 0.0) || (std::cos(theta) > 0.0 && dz < 0.0)) theta += pi;
  const double sinTheta = std::sin(theta);
  if ((sinTheta * std::cos(phi) < 0.0 && dx > 0.0) ||
      (sinTheta * std::cos(phi) > 0.0 && dx < 0.0)) {
    phi += pi;
  }
  if ((sinTheta * std::sin(phi) < 0.0 && dy > 0.0) ||
      (sinTheta * std::sin(phi) > 0.0 && dy < 0.0)) {
    phi += pi;
  }
  return {theta, phi};
}

// Kinetic energy in the unit of restEnergy; beta must be below 1, where s is still above zero.
// With beta 0.0001 and mass number 131 the rest energy is 122026.5 MeV and the result about
// 0.00061 MeV, or 610 eV.
double PlumeKineticEnergy(double beta, double restEnergy) {
  // gamma - 1 = beta^2 / (s (1 + s)) with s = sqrt(1 - beta^2): no cancellation at small beta.
  const double b2 = beta * beta;
  const double s = std::sqrt(1.0 - b2);
  return b2 / (s * (1.0 + s)) * restEnergy;
}

PlumeSource::PlumeSource() {
  std::ostream& log = *logStream;
  plumeIonScale = 1.0;
  InputFile deck = OpenInputFile(plumeDeckName);
  if (!deck) {
    log << "Error opening " << plumeDeckName << '\n';
    // A deck that can't be opened or read switches the plume off for the whole simulation instead
    // of ending the program.
    sim.plumeSimulation = false;
    return;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(deck, line);) lines.push_back(line);
  // Deck lines count from 1. A number past the end gives an empty line, which `read` then reports
  // as a missing value.
  const auto line = [&](std::size_t number) -> std::string {
    return number <= lines.size() ? lines[number - 1] : std::string();
  };
  std::optional<std::string> problem;
  // Reads the leading words of one deck line into the given variables, in order. The first problem
  // is kept and turns the later reads into no-ops, so the message names the earliest fault in the
  // deck.
  const auto read = [&](std::size_t number, auto&... values) {
    const std::vector<std::string> tokens = Tokens(line(number));
    std::size_t index = 0;
    const auto one = [&](auto& value) {
      if (problem) return;
      if (index >= tokens.size()) {
        problem = std::string(plumeDeckName) + " line " + std::to_string(number) + ": value " +
                  std::to_string(index + 1) + " is missing";
        return;
      }
      const NumberCheck check = ParseNumber(tokens[index], value);
      if (check != NumberCheck::ok) {
        problem = BadNumberMessage(plumeDeckName, static_cast<int>(number), tokens[index], check);
      }
      ++index;
    };
    (one(values), ...);
  };
  const std::vector<std::string> nameTokens = Tokens(line(2));
  if (nameTokens.empty())
    problem = std::string(plumeDeckName) + " line 2: no XML file named";
  else
    xmlFileName = nameTokens[0];
  int statistics = 0;
  read(5, statistics);
  if (!problem && statistics < 1) {
    problem = std::string(plumeDeckName) + " line 5: the plume needs 1 event or more";
  }
  read(8, atomicNumber);
  read(11, atomicMass);
  if (!problem && atomicMass < 1) {
    problem = std::string(plumeDeckName) + " line 11: the mass number must be 1 or more";
  }
  read(14, excitationEnergy);
  read(17, thrusterOrigin[0], thrusterOrigin[1], thrusterOrigin[2]);
  read(20, thrusterOrientation[0], thrusterOrientation[1]);
  if (problem) {
    log << "Error reading " << *problem << '\n';
    sim.plumeSimulation = false;
    return;
  }
  // Set only once the whole deck has passed its checks.
  plumeStatistics = statistics;
  deckRead = true;

  log << '\n'
      << "******************************" << '\n'
      << "Plume XML File: " << xmlFileName << '\n'
      << "Plume beamOn Statistics: " << plumeStatistics << '\n'
      << "Plume Atomic Number: " << atomicNumber << '\n'
      << "Plume Atomic Mass: " << atomicMass << '\n'
      << "Plume Excitation Energy: " << excitationEnergy << '\n'
      << "Thruster Origin: " << thrusterOrigin[0] << ' ' << thrusterOrigin[1] << ' '
      << thrusterOrigin[2] << '\n'
      << "Thruster Orientation: " << thrusterOrientation[0] << ' ' << thrusterOrientation[1]
      << '\n';
  // Scales by 1000, so 0.5 becomes 500: the positions go to Geant4, whose internal length unit is
  // the millimetre. The log above shows the values as they stand in the deck.
  for (double& c : thrusterOrigin) c /= 0.001;
  restEnergy = atomicMass * nucleonRestEnergy;
  ReadPlumeXml();
}

// Works in passes: find the lines of the tags, collect the binned values, parse the one-line
// lists, then compare their lengths with the grid. An XML file that can't be opened leaves no
// lines, so the passes find nothing and no source results.
void PlumeSource::ReadPlumeXml() {
  std::ostream& log = *logStream;
  std::vector<std::string> lines;
  if (InputFile xml = OpenInputFile(xmlFileName); xml) {
    for (std::string line; std::getline(xml, line);) lines.push_back(line);
  } else {
    log << "Error: unable to open plume file" << '\n';
  }
  binnedDensity.assign(scatteredBins, {});
  binnedVelocity.assign(scatteredBins, {});
  const auto at = [&](std::size_t i) {
    return "plume file " + xmlFileName + " line " + std::to_string(i + 1);
  };

  // Line numbers (from 0) of the list lines; none when the file lacks the tag.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t radiiLine = none, thetaLine = none, mainDensityLine = none, mainVelocityLine = none;
  std::size_t scatteredDensityLine = none, scatteredVelocityLine = none;
  std::size_t exchangeDensityLine = none, exchangeVelocityLine = none;
  std::size_t binnedStart = 0;
  bool ionScaleRead = false, inData = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto has = [&](const char* tag) { return line.find(tag) != std::string::npos; };
    // Only the first such line counts, and it may stand before the plume data.
    if (!ionScaleRead && has("<EffectiveBeamIonCurrent>")) {
      ionScaleRead = true;
      if (const std::optional<double> scale = PlumeValue(line)) {
        plumeIonScale = *scale;
      } else {
        log << at(i) << ": no ion current; the ion scale stays " << plumeIonScale << '\n';
      }
      log << "Ion Scale Factor: " << plumeIonScale << '\n'
          << "******************************" << '\n'
          << '\n';
    }
    // Grid and population tags are looked for from the first line containing "PlumeData" onwards.
    // If a tag occurs again, the later line replaces the earlier one.
    inData = inData || has("PlumeData");
    if (!inData) continue;
    // A population tag names the density line and the velocity line that follow it.
    const auto pair = [&](const char* tag, std::size_t& density, std::size_t& velocity) {
      // Both following lines must exist, so the indices stored below stay inside the file.
      if (i + 2 >= lines.size()) {
        log << at(i) << ": " << tag << " is not followed by its density and velocity lines; "
            << "the population is left out" << '\n';
        return false;
      }
      density = i + 1;
      velocity = i + 2;
      return true;
    };
    if (has("RadiiValues")) {
      radiiLine = i;
    } else if (has("ThetaValues")) {
      thetaLine = i;
    } else if (has("<MainBeam>")) {
      if (pair("<MainBeam>", mainDensityLine, mainVelocityLine)) mainBeamPresent = true;
    } else if (has("<Scattered>")) {
      pair("<Scattered>", scatteredDensityLine, scatteredVelocityLine);
    } else if (has("<ChargeExchange>")) {
      if (pair("<ChargeExchange>", exchangeDensityLine, exchangeVelocityLine)) {
        chargeExchangePresent = true;
      }
    } else if (has("<ScatteredBinned>")) {
      scatteredBinnedPresent = true;
      binnedStart = i;
    }
  }

  int bin = -1;
  bool densityMode = false;
  for (std::size_t i = binnedStart; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Each pair tag opens the next bin, and the latest Density or Velocity3D tag decides which
    // list a number joins. Bins 0 to 4 are kept; numbers before the first pair or after the fifth
    // are logged and dropped.
    if (line.find("<DensityVelocityPair>") != std::string::npos) {
      ++bin;
    } else if (line.find("<Density>") != std::string::npos) {
      densityMode = true;
    } else if (line.find("<Velocity3D>") != std::string::npos) {
      densityMode = false;
    } else if (line.find("<double>") != std::string::npos) {
      if (bin < 0 || bin >= scatteredBins) {
        log << "problem in ScatterBin index" << '\n';
        continue;
      }
      const std::optional<double> value = PlumeValue(line);
      if (!value) {
        log << at(i) << ": no number; the value is left out" << '\n';
        continue;
      }
      (densityMode ? binnedDensity : binnedVelocity)[static_cast<std::size_t>(bin)].push_back(
          *value);
    }
  }

  const auto text = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
  // The radii carry their own last value; the lists after them share `previous` in the order of
  // the calls below, so moving a call can change what a bare opening tag repeats.
  double radiusPrevious = 0.0, previous = 0.0;
  std::vector<double> scatteredDensity, scatteredVelocity;  // read, used by no source
  bool readable = true;
  const auto parse = [&](std::size_t i, std::vector<double>& list, double& last) {
    // A missing tag leaves its list empty, and after one unreadable list the rest are skipped.
    if (i == none || !readable) return;
    const std::string& line = text(i);
    if (!ParsePlumeList(line, list, last)) {
      log << at(i) << ": a value is not a finite number; the plume adds no source" << '\n';
      readable = false;
      return;
    }
    // A number glued to the closing tag is not read: say so rather than lose it unnoticed.
    const std::vector<std::string> tokens = Tokens(line);
    if (!tokens.empty()) {
      const std::string& end = tokens.back();
      const std::size_t open = end.find('<');
      if (open != std::string::npos && open > 0 && end.rfind('>', open) == std::string::npos) {
        log << at(i) << ": the value before the closing tag is not read" << '\n';
      }
    }
  };
  parse(radiiLine, radii, radiusPrevious);
  // Metres to millimetres, as for the thruster origin.
  for (double& r : radii) r /= 0.001;
  parse(thetaLine, thetas, previous);
  parse(mainDensityLine, mainBeamDensity, previous);
  parse(mainVelocityLine, mainBeamVelocity, previous);
  parse(scatteredVelocityLine, scatteredVelocity, previous);
  parse(scatteredDensityLine, scatteredDensity, previous);
  parse(exchangeVelocityLine, chargeExchangeVelocity, previous);
  parse(exchangeDensityLine, chargeExchangeDensity, previous);
  if (!readable) {
    // Clearing the flags keeps half-read lists from becoming sources.
    mainBeamPresent = chargeExchangePresent = scatteredBinnedPresent = false;
    return;
  }

  // With no radii or no angles this is 0, so the length checks pass, but BuildSourceRecords has no
  // cell to loop over.
  const std::size_t cells = radii.size() * thetas.size();
  const auto check = [&](const std::string& name, const std::vector<double>& density,
                         const std::vector<double>& velocity) {
    if (CoversGrid(density, velocity, cells)) return true;
    log << "plume file " << xmlFileName << ": " << name << " holds " << density.size()
        << " densities and " << velocity.size() << " velocity values for " << cells
        << " cells; it adds no source" << '\n';
    return false;
  };
  if (mainBeamPresent) mainBeamPresent = check("the main beam", mainBeamDensity, mainBeamVelocity);
  if (chargeExchangePresent) {
    chargeExchangePresent =
        check("the charge exchange", chargeExchangeDensity, chargeExchangeVelocity);
  }
  if (scatteredBinnedPresent) {
    for (int b = 0; b < scatteredBins; ++b) {
      const auto k = static_cast<std::size_t>(b);
      if (binnedDensity[k].empty() && binnedVelocity[k].empty()) continue;
      // Called for its log message only; a bin that is too short is dropped in BuildSourceRecords,
      // so the other bins still count.
      check("scattered bin " + std::to_string(b), binnedDensity[k], binnedVelocity[k]);
    }
  }
}

void PlumeSource::BuildSourceRecords() {
  std::ostream& log = *logStream;
  const std::size_t nR = radii.size(), nT = thetas.size(), cells = nR * nT;
  struct Population {
    const std::vector<double>* density;
    const std::vector<double>* velocity;
  };
  std::vector<Population> populations;
  if (mainBeamPresent) populations.push_back({&mainBeamDensity, &mainBeamVelocity});
  if (chargeExchangePresent)
    populations.push_back({&chargeExchangeDensity, &chargeExchangeVelocity});
  if (scatteredBinnedPresent) {
    for (std::size_t b = 0; b < binnedDensity.size(); ++b) {
      populations.push_back({&binnedDensity[b], &binnedVelocity[b]});
    }
  }
  // After this, density[c] and velocity[3 * c + 2] exist for each cell c, which the loops below
  // rely on.
  std::erase_if(populations,
                [&](const Population& p) { return !CoversGrid(*p.density, *p.velocity, cells); });

  const auto [o1, o2] = thrusterOrientation;
  for (std::size_t i = 0; i < nR; ++i) {
    log << "plume sources fraction: " << static_cast<double>(i) / static_cast<double>(nR) << '\n';
    const double r = radii[i];
    // The first cell reaches from 0 to the first radius, the others from the radius before; the
    // angles work the same way.
    const double dr = i == 0 ? radii[0] : radii[i] - radii[i - 1];
    for (std::size_t l = 0; l < nT; ++l) {
      const double theta = thetas[l];
      const double dTheta = l == 0 ? thetas[0] : thetas[l] - thetas[l - 1];
      // The radius is the slow index: with 4 angles, i = 2 and l = 1 give cell 9, whose velocity
      // is entries 27 to 29.
      const std::size_t c = i * nT + l;
      // Volume of a tenth of the ring, since ten samples share the full turn. With r = 100, dr =
      // 100, theta = pi/2 and dTheta = 0.1 it is about 62832 cubic millimetres.
      const double weight = r * r * dr * std::sin(theta) * dTheta * (pi * 2 / 10);
      for (int sample = 0; sample < 10; ++sample) {
        // Picks one of 1000 azimuths, 0.36 degrees apart; 250 gives pi/2. The draw comes from
        // std::rand, so it follows std::srand and not the Geant4 seed. The populations share it
        // and so start from the same point.
        const int t = std::rand() % 1000;
        const double phi = pi * 2 * t / 1000;
        const Vector local = {r * std::sin(theta) * std::cos(phi),
                              r * std::sin(theta) * std::sin(phi), r * std::cos(theta)};
        const Vector turned = Turned(local, o1, o2);
        std::array<double, 3> position{};
        for (int a = 0; a < 3; ++a) position[a] = turned[a] + thrusterOrigin[a];
        for (const Population& p : populations) {
          const double intensity = weight * (*p.density)[c];
          // Written as a negated test so that a NaN is dropped along with zero and negative
          // values.
          if (!(intensity > 0.0)) continue;
          // The grid gives velocities for azimuth 0. They are first turned by phi about the
          // thruster axis and then with the thruster, to match the position.
          const Vector v = Turned(
              VecRotate({(*p.velocity)[3 * c], (*p.velocity)[3 * c + 1], (*p.velocity)[3 * c + 2]},
                        {0.0, 0.0, 1.0}, phi),
              o1, o2);
          // The general particle source fires against the direction its angles name.
          const auto [dTheta2, dPhi] = PlumeDirectionAngles({-v[0], -v[1], -v[2]});
          const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          sourceRecords.push_back({intensity, position, speed / speedOfLight, dTheta2, dPhi});
        }
      }
    }
  }
}

void PlumeSource::AddSources() {
  std::ostream& log = *logStream;
  log << "adding plume sources..." << '\n';
  G4ParticleDefinition* ion = G4IonTable::GetIonTable()->GetIon(1, atomicMass, excitationEnergy, 0);
  // Appends to sourceRecords, so both ways out of this method empty the list; otherwise a second
  // call would add the old records again.
  BuildSourceRecords();
  if (!particleSource) {
    log << "the plume has no particle source to add to" << '\n';
    sourceRecords.clear();
    return;
  }
  const std::size_t count = sourceRecords.size();
  // Gives about 50 progress lines: 1000 records log every 20th. The lower bound of 1 keeps the
  // modulo below from dividing by zero when there are fewer than 50.
  const std::size_t interval = std::max<std::size_t>(count / 50, 1);
  // The count before adding is the index of the first plume source: with one source already there,
  // the plume starts at 1.
  firstPlumeSource_ = particleSource->GetNumberofSource();
  plumeIntensities_.clear();
  for (std::size_t k = 0; k < count; ++k) {
    // Records are taken from the last to the first. Their intensities are stored in the order of
    // adding, which SetPlumeIntensities needs to match them to sources.
    const PlumeSourceRecord& record = sourceRecords[count - 1 - k];
    if (k % interval == 0) {
      log << "plume add fraction: " << static_cast<double>(k) / static_cast<double>(count) << '\n';
    }
    // The new source becomes the current one, so the settings that follow apply to it.
    particleSource->AddaSource(record.intensity);
    plumeIntensities_.push_back(record.intensity);
    particleSource->SetParticleDefinition(ion);
    G4SingleParticleSource* source = particleSource->GetCurrentSource();
    source->GetPosDist()->SetCentreCoords(
        G4ThreeVector(record.position[0], record.position[1], record.position[2]));
    source->GetEneDist()->SetMonoEnergy(PlumeKineticEnergy(record.beta, restEnergy));
    double phi = record.phi;
    // Brings phi into one turn from 0: -pi/2 becomes 3pi/2.
    if (phi > 2 * pi) phi -= 2 * pi;
    if (phi < 0.0) phi += 2 * pi;
    G4SPSAngDistribution* angles = source->GetAngDist();
    angles->SetAngDistType("iso");
    // The source emits into a window of pi/10, or 18 degrees, to either side of the direction in
    // both angles.
    angles->SetMinTheta(record.theta - pi / 10);
    angles->SetMinPhi(phi - pi / 10);
    angles->SetMaxTheta(record.theta + pi / 10);
    angles->SetMaxPhi(phi + pi / 10);
  }
  sourceRecords.clear();
  log << "finished adding plume sources..." << '\n';
  // Keeps the plume out of ordinary runs until BeamOn asks for it.
  SetPlumeIntensities(true);
}

// Switches the plume sources between their real intensities and a tiny one. The particle source
// picks by relative intensity, so beside a source of intensity 1 the silenced ones are practically
// never chosen, yet they keep their place and index.
void PlumeSource::SetPlumeIntensities(bool silenced) {
  if (!particleSource || firstPlumeSource_ < 0) return;
  // Intensity can be set on the current source only, so the loop moves the selection; it is put
  // back at the end so that later commands reach the source they did before.
  const int current = particleSource->GetCurrentSourceIndex();
  for (std::size_t i = 0; i < plumeIntensities_.size(); ++i) {
    particleSource->SetCurrentSourceto(firstPlumeSource_ + static_cast<int>(i));
    particleSource->SetCurrentSourceIntensity(silenced ? silencedIntensity : plumeIntensities_[i]);
  }
  particleSource->SetCurrentSourceto(current);
}

// The command returns when the run is over, so the plume is silenced only after its events are
// done. Sources that were there before the plume keep their intensities during this run.
void PlumeSource::BeamOn() {
  SetPlumeIntensities(false);
  G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn " + std::to_string(plumeStatistics));
  SetPlumeIntensities(true);
}
