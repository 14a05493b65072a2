#pragma once
// The zero-dimensional plasma reactor through which the fluid model reacts node by node, on the
// kinetics library of src/platform/kinetics. One per process, held by femFluid and reused for
// every node: the coupling writes the node's state into the members (library units: K, dyn/cm^2,
// cm^3, cm^2), calls Solve and reads the results back. The deck reader of charge.chemkin.inp
// fills the settings; the fluid set-up checks call PreProcess once.

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

// One surface type of charge.chemkin.bnd: the plasma-surface settings that the reactor of a node
// on a boundary of that type uses instead of the deck defaults.
struct ChemkinSurfaceType {
  double powerDeposition = 0.0;
  double ionEnergy = 0.0;
  double sheathLossFactor = 0.0;
  double biasPower = 0.0;
  double bohmFactor = 0.0;
  double surfaceTemperature = 0.0;  // [K]
  int associatedMaterial = 0;       // 1-based material of the library
};

class CKReactor {
public:
  // The library's input files and per-process output names, handed over in this order.
  std::string gasKineticsFile, surfaceKineticsFile, thermodynamicFile, transportFile;
  std::string gasOutputFile, surfaceOutputFile, transportOutputFile, diagnosticsFile;
  int speciesCount = 0;     // "Number of Species"
  int electronSpecies = 0;  // 0-based electron among the library's gas species, or -1
  // 1 when the electrons are modelled by the particle model or by a fluid component, 0 when they
  // come from the background below (or from the reactor's own tracking).
  int electronsModelled = 0;
  int modelIons = 0;
  int chemkinElectronEnvironment = 0;  // particle-model environment of the electrons
  int ionEnvironment = 0;              // "Ion PIC Environment"; kept, read by nothing
  int surfaceChemistry = 0;            // 1 with "Surface Chemistry = True"
  int preProcessOption = 0;
  int chemistryIndex = -1;  // of the library; -1 until pre-processed (or when that failed)
  int firstCall = 1;        // 1 until the first Solve
  int unitSystem = 1;
  std::array<int, 8> chemistrySizes{};  // 2nd: gas species, 4th: materials
  std::array<int, 4> materialSizes{};   // of the last material asked for
  int gasSpeciesCount = 0;
  int materialCount = 0;
  int siteSpeciesTotal = 0;  // over all materials
  int bulkSpeciesTotal = 0;
  std::array<int, 6> setupOptions{1, 1, 1, 1, 0, 0};  // the second is the problem type
  int workArrayIndex = 0;                             // worldRank
  int surfaceMaterial = -1;  // associated material of the node's surface type; -1: none

  double reactorTime = 0.0;     // [s]
  double gasTemperature = 0.0;  // [K]
  double pressure = 0.0;        // [dyn/cm^2]
  double volume = 0.0;          // [cm^3]
  double qlos = 1e-6;
  double area = 0.0;            // [cm^2]
  double residenceRatio = 0.0;  // cycle time / reactor time

  // Work arrays, sized by PreProcess.
  std::vector<double> gasMassFractions;     // per gas species
  std::vector<double> siteFractions;        // per site species (with surface chemistry)
  std::vector<double> depositionThickness;  // per bulk species
  std::vector<double> bulkValues;           // per bulk species
  std::vector<double> materialMatch;        // per site species
  std::vector<double> molecularWeights;     // [g/mol] per gas species
  std::vector<double> enthalpies;           // [erg/mol] per gas species
  std::vector<double> gasRates;             // [mol/(cm^3 s)] per gas species
  std::vector<double> surfaceRates;         // gas, then all site and bulk species

  double heatTransferCoefficient = 0.000466;
  double ambientTemperature = 298.15;          // [K]
  double electronTemperature = 44000.0;        // K when Solve starts, eV when it returns
  double electronBackgroundTemperature = 0.0;  // [K]
  double electronBackgroundDensity = 0.0;      // [kg/m^3] electron mass x background density
  int electronTracking = 0;                    // 1 with "Electron Tracking = Tracked"
  double ionTemperature = 5000.0;              // [K]
  double electronDensity = 0.0;                // [cm^-3] result of the last calculation
  double ionDensity = 0.0;                     // [cm^-3]
  // The node's surface settings.
  double powerDeposition = 3000.0;
  double ionEnergy = 10.0;
  double sheathLossFactor = 6.0;
  double biasPower = 0.0;
  double bohmFactor = 0.6;
  double surfaceTemperature = 300.0;     // [K]
  double electronMassFraction = 0.0;     // mass fraction given to the electron species
  double previousElectronDensity = 0.0;  // [cm^-3] before the calculation
  double absoluteTolerance = 1e-15;
  double relativeTolerance = 1e-6;
  int forceNonnegativeSolution = 0;
  double initialStepTime = 1e-10;  // [s]
  double maximumStepTime = 5e-7;   // [s]
  bool verbose = false;            // detailed log of the current calculation

  // Pre-processes the chemistry, reads its sizes and sizes the work arrays; with surface
  // chemistry resizes `siteFractionStore` to one (empty) vector per site species. False, with
  // the library's messages in the log, when the library could not read its input.
  bool PreProcess(std::vector<std::vector<double>>& siteFractionStore);
  // One calculation on the inputs in the members, with one mass fraction per fluid component.
  // Results are left in siteFractions, depositionThickness, gasRates, enthalpies,
  // molecularWeights, electronTemperature (eV), electronDensity and ionDensity.
  void Solve(const std::vector<double>& componentMassFractions);
  // The end of the run's chemistry: "Leaving CKReactor", the work arrays released, the library
  // closed; with `printErrors` its error stack to `console`, then erased.
  void Finish(bool printErrors, std::ostream& console);

  // The surface is active for a calculation with surface chemistry and a surface material.
  bool SurfaceActive() const { return surfaceChemistry == 1 && surfaceMaterial != -1; }
  // The no-surface settings: the gas temperature at the wall, no power, no ions, area 1e-8 cm^2.
  void SurfaceOff();

  // A library result against the value before the calculation: NaN keeps `previous`, and the
  // ratio to it is held within [0.25, 4].
  static double LimitedChange(double value, double previous);

private:
  void ReleaseWorkArrays();
};
