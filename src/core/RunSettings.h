#pragma once
// Run switches of globalSim.dat and the tuning files, and the state that the run and the
// models share. Part of the global ReadNew object; every member not given a value starts zero,
// false or empty.

#include <array>

struct RunSettings {
  // globalSim.dat line 1.
  int verbose = 0;
  bool elmerOutput = false;
  bool solutionBinary = false;
  bool femChargeOn = false;
  bool femActive = false;  // set together with femChargeOn
  // Line 2.
  bool surfaceChargingOn = false;
  int writeOutPeriod = 1;
  // Line 3.
  bool backgroundFieldOn = true;
  double kminEps = -1.0;
  double kmaxEps = -1.0;
  double kDeltaOneStep = -1.0;
  // Lines 4 to 6.
  bool fluxSourceOn = false;
  double energyThreshold = 0.5;
  bool plumeSimulation = false;
  bool hitPotentialCorrection = true;
  // Line 7 (nearestNeighborOrder and femSolverSurface are ParallelProblem's).
  bool nearestNeighborOn = false;
  bool surfaceDebug = false;
  int femSolverGround = 0;
  int femSolverVacuum = 0;
  int femSolverLayers = 0;  // 2 once FEMSOLVER is read
  // Line 8: electrostatic discharge.
  bool esdOn = false;
  double esdFieldEnhancement = 0.1;
  double esdChannelConductivity = 1.0e6;   // [S/m]
  double esdPostArcConductivity = 1000.0;  // [S/m]
  double esdDelay = 0.0;                   // [s]
  // Line 9.
  bool objectCast = false;
  bool picOn = false;
  bool fluidOn = false;
  bool chemkinOn = false;
  bool fluidLegacy = false;
  // Tuning files.
  double surfaceMeshTolerance = 1e-5;
  bool surfaceMeshStable = false;

  // charge.call settings read by several subsystems, with the constructor's defaults.
  bool lumpedMass = true;
  double minVolumeValue = 1.0e-15;
  bool picLowResolutionGrid = true;
  int picMaxIterations = -1;
  double picTempWidth = 0.1;
  int picFluxPeriod = 1;
  bool sharedSurfaceMatrix = true;
  bool sharedSurfaceGeometry = true;
  std::array<int, 3> fluxResolution{100, 100, 100};
  int chassisCount = 1;
  int picEnvironmentCount = 0;
  bool deckError = false;
  // Set with deckError when a mesh file is missing or was refused: the closing lines of the deck
  // checks blame the mesh files only then.
  bool meshFileError = false;
  // Set with meshFileError when a mesh file could not be opened: only then are the files said to
  // be missing.
  bool meshFileMissing = false;
  // Set with deckError when the volume mesh could not be partitioned: the partitioner's messages
  // name the cause, and the deck checks blame no input file.
  bool meshPartitionFailed = false;

  // Element node counts.
  static constexpr int triangleFaceNodes = 3;
  static constexpr int quadFaceNodes = 4;
  static constexpr int tetrahedronNodes = 4;
  static constexpr int pyramidNodes = 5;
  static constexpr int prismNodes = 6;
  static constexpr int hexahedronNodes = 8;

  // Run state shared by the run and the models.
  bool dischargeOccurred = false;
  bool volumetricsOnly = false;
  bool transportActive = false;
  bool femFieldCoupling = false;
  bool radiationInducedConductivity = false;
  bool surfIChargePresent = false;
  bool fluidDone = false;
  bool picVolumesValid = true;
  int electronEnvironment = -1;
  int ionEnvironment = -1;
  int fluidIonComponent = -1;
  double picSamplerNormalisation = 1.0;
  double currentStepSize = 0.0;
  int outputRecordIndex = 0;
  // First-record flags of the flux, particle, space-charge, fluid and fluid-cycle HDF5 writers,
  // each for the shared file and the per-process file.
  std::array<bool, 10> h5FirstRecordFlags{true, true, true, true, true,
                                          true, true, true, true, true};
  bool fluidReportFirst = true;
  int meshMotionNextIndex = 0;  // index of the next mesh-motion event
};
