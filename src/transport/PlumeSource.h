#pragma once
// The thruster plume source: point sources of the general particle source around the thruster,
// fired as a run of their own once per run block.
//
// The deck plume_spectrum.dat names the plume's XML file and the ion; the XML file gives the
// plume's density and velocity on a polar grid of radii and polar angles about the thruster axis
// for the main beam, the charge-exchange ions and up to five scattered-ion bins. Every grid cell
// becomes ten point sources per population (one per azimuth sample), each with its own intensity,
// kinetic energy and direction cone.

#include <array>
#include <ostream>
#include <string>
#include <vector>

class G4GeneralParticleSource;

// The value of the plume's one-number lines ("   <double>2.5</double>" -> 2.5): the text between
// the last '>' and the last '<'. An empty line gives -1 and logs "empty string".
double ParsePlumeNumber(const std::string& line, std::ostream& log);

// The numbers of a list line, appended to `list`: each blank-separated token gives the number
// after its last '>', or the previous number again when nothing follows that '>'; the last entry
// is then removed, so that the closing tag's token adds nothing. A number glued to the closing tag
// is therefore lost. `previous` carries the last number from list to list. False when a token
// holds text that is not a finite number.
bool ParsePlumeList(const std::string& line, std::vector<double>& list, double& previous);

// The direction angles [rad] of the general particle source that name the direction d: polar
// angle theta in [0, pi] and azimuth phi, with (sin theta cos phi, sin theta sin phi, cos theta)
// = d / |d|. pi is taken as 3.14159265.
std::array<double, 2> PlumeDirectionAngles(std::array<double, 3> d);

// [MeV] The kinetic energy of an ion of rest energy `restEnergy` [MeV] at speed beta (of c):
// (gamma - 1) restEnergy, in a form that keeps its accuracy for slow ions.
double PlumeKineticEnergy(double beta, double restEnergy);

struct PlumeSourceRecord {
  double intensity = 0.0;
  std::array<double, 3> position{};  // [mm]
  double beta = 0.0;                 // speed / 3e8
  double theta = 0.0, phi = 0.0;     // [rad] direction of the source's cone
};

class PlumeSource {
public:
  // Reads plume_spectrum.dat and the XML file it names, from the working directory. A deck that
  // cannot be opened or read clears the run's plumeSimulation switch.
  PlumeSource();
  PlumeSource(const PlumeSource&) = delete;
  PlumeSource& operator=(const PlumeSource&) = delete;

  // Fills the grid and population lists from xmlFileName.
  void ReadPlumeXml();
  // Adds the plume's sources to particleSource, silenced until the first plume beam.
  void AddSources();
  // Gives the plume sources their intensities, applies "/run/beamOn " followed by
  // plumeStatistics, and silences them again, so that the spectrum runs draw only the deck's
  // sources.
  void BeamOn();

  // The records of every grid cell, population and azimuth sample (step of AddSources, kept
  // apart so that it can be checked without the toolkit). Azimuths come from std::rand().
  void BuildSourceRecords();

  bool deckRead = false;  // plume_spectrum.dat was read whole
  std::string xmlFileName;
  int atomicNumber = 0;
  int atomicMass = 0;
  double excitationEnergy = 0.0;
  double restEnergy = 0.0;                      // [MeV] A x 931.5
  std::array<double, 3> thrusterOrigin{};       // [mm]
  std::array<double, 2> thrusterOrientation{};  // [rad] about y, then about z
  bool mainBeamPresent = false, chargeExchangePresent = false, scatteredBinnedPresent = false;
  std::vector<double> radii;                                     // [mm]
  std::vector<double> thetas;                                    // [rad]
  std::vector<double> mainBeamDensity, chargeExchangeDensity;    // per cell
  std::vector<double> mainBeamVelocity, chargeExchangeVelocity;  // [m/s] x, y, z per cell
  std::vector<std::vector<double>> binnedDensity, binnedVelocity;
  std::vector<PlumeSourceRecord> sourceRecords;

  // The general particle source of the primary generator, given by the run action.
  G4GeneralParticleSource* particleSource = nullptr;

private:
  void SetPlumeIntensities(bool silenced);
  int firstPlumeSource_ = -1;  // index of the first plume source in particleSource
  std::vector<double> plumeIntensities_;
};
