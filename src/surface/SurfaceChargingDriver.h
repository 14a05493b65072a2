#pragma once
// Host of surface charging by boundary elements: owns the whole-vehicle surface solution and, for
// chassis solved with independent matrices, one solution per chassis; reads the chassis layout
// (elements_chassis.dat) and coupling (chassis_defined.dat); steps the solutions behind the FEM
// master clock, exchanges charge between chassis, holds fixed chassis at their potentials, writes
// the surface result files and hands the field solver one potential per "SurfCharge" boundary.
//
// Solution members the host reads and writes, in the solution's own names: the potential history
// is `potentials`, `previousPotentials`, `secondPreviousPotentials`, `thirdPreviousPotentials`
// (newest first; element potentials in solution order, then one ground entry); step output 0 is
// `elementPotential`, outputs 2 to 9 are `envFlux`, `plasmaFlux`, `bulkFlux`, `photoFlux`,
// `seyFlux`, `peyFlux`, `backsFlux`, `barrier`; solution positions come from
// `localIndexOfElement` (mesh element -> position) and `elementOfLocalIndex` (its inverse).
//
// Chassis numbers are 1-based in files and `elementChassis`; chassis indices are 0-based in lists.
// A fixed potential above -1e10 V fixes a chassis; -1e20 marks a free one.

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fem/SurfaceFieldCoupling.h"
#include "mesh/SurfIChargeMatching.h"
#include "surface/MeshInitialize.h"
#include "surface/SurfacePotentials.h"

// The whole-vehicle surface solution together with what it exchanges with the field solver when
// the two are coupled through the field. The wake reduction reads its environments and bounding
// box, the field solver its coupling lists.
struct WholeVehicleSolution : ReadNew::SurfacePotentials, SurfaceFieldCoupling {};

class SurfaceChargingDriver {
public:
  static constexpr double freeChassis = -1e20;            // [V] marks a free chassis
  static constexpr double fixedChassisThreshold = -1e10;  // [V] a value above it is fixed
  static constexpr double unusedSurfaceTime = 1e20;       // [s] once the step list is used up
  // [ohm] a resistor between chassis below it carries no current (it is no resistor at all)
  static constexpr double smallestChassisResistance = 1e-8;

  // Surface potential [V] of each coupled FEM boundary, in the order of boundaryByPosition.
  std::vector<double> boundaryPotentials;
  double surfaceTime = 0.0;  // [s] the surface clock the step loop compares with the master clock
  int boundaryCount = 0;
  std::unordered_map<int, int> boundaryByPosition;  // position -> FEM boundary number (1-based)
  std::unordered_map<int, int> positionOfBoundary;  // FEM boundary index (number - 1) -> position
  // Surface inputs of the chassis (chassis k at k - 1) in independent-matrix mode, else empty.
  std::vector<std::unique_ptr<mesh_initialize>> chassisMeshes;
  std::unique_ptr<mesh_initialize> wholeMesh;
  // One solution per chassis (chassis k at k - 1) in independent-matrix mode, else empty. Held by
  // pointer: a solution's element tables point into its own surface input, so it never moves.
  std::vector<std::unique_ptr<ReadNew::SurfacePotentials>> chassisSolutions;
  // Always present; its communicator decides whether this process takes part.
  WholeVehicleSolution wholeSolution;
  int stepIndex = 0;  // next entry of the time-step list
  // Independent-matrix mode: how far each chassis has integrated past the shared clock [s], the
  // illumination period each has reached, and whether each halved its last step (1). A chassis
  // that took a step in full while another halved it is ahead until the other has caught up.
  std::vector<double> chassisLeads;
  std::vector<int> chassisPeriods;
  std::vector<int> chassisHalved;
  int elementCount = 0;
  std::vector<std::vector<double>> chassisResistances;  // [ohm] n x n, row i column j
  std::vector<double> fixedChassisPotentials;           // [V] per chassis
  bool completed = false;
  std::vector<std::array<double, 3>> resultNodes;   // [m] nodes.dat, for the time series
  std::vector<std::array<int, 3>> resultTriangles;  // mesh.dat node numbers (1-based)
  std::vector<double> resultElementPotentials;
  std::vector<double> resultElementFields;
  std::unordered_map<int, std::vector<int>> nodeElements;  // node (0-based) -> elements on it
  std::vector<int> chassisLocalIndex;  // element -> its index among its chassis's elements
  // Which surface elements (mesh.dat numbers) lie at each "Surf_I_Charge" node of the field mesh,
  // and the pairing of surface elements with boundary faces; filled once after the set-up.
  SurfIChargeMatches surfIChargeMatches;

  // Set by PrepareBoundaryPotentials; until then every boundary potential reads 0.
  bool surfacePotentialsReady = false;
  bool resultsAvailable = false;
  // Boundary number -> "SurfCharge" for every FEM boundary that elements_materials.dat couples.
  std::map<int, std::string> boundaryConditionMap;
  // Step sizes [s] of the time-step list that the run's surface-synchronised schedule follows.
  std::vector<double> surfaceStepSizes;

  // Writer state (SurfaceResultFiles.cpp).
  bool firstRecord = true;  // the time-series header is still to be written
  int recordCount = 0;
  std::ofstream resultStream;  // plexaSURF_results.dat, root only

  // Set-up (SurfaceChargingDriverSetup.cpp) ---------------------------------------------------

  void ResetCounters();
  // Every process: the inputs and solutions in the same order, then (surface processes) the
  // checks, the chassis coupling and the boundary positions. Returns 1 on success, also on a
  // process outside the surface communicator; 0 when the checks fail.
  int Setup();
  // After every check of the set-up has passed (root): empties plexaSURF_results.dat, the dated
  // history file and simple_plot.dat of a run before, opens the first for the records, and writes
  // diagnostic_information.dat of the solution set up last.
  void StartResultFiles();
  // The object-cast run: the chassis file and the whole-vehicle input, which writes baseObject.xml.
  // True when baseObject.xml was written in full.
  bool MinimalSetup(int mode);
  void PrepareBoundaryPotentials();
  // chassis_defined.dat from `in`; false, after a log line naming the line, when a value is
  // unreadable or a values line is missing. The affected entries keep their defaults.
  bool ReadChassisCoupling(std::istream& in);
  // Fills the boundary positions and the boundary-condition map from the boundary keys.
  void MapBoundaries(const std::map<int, std::vector<int>>& boundaryElementLists);

  // Stepping and chassis coupling (SurfaceChargingDriverStep.cpp) -----------------------------

  double SurfaceTime() const;
  // One surface step. Collective over the surface communicator.
  void StepToTime();
  void ResetCompletion();
  // The steps left in the list. Collective over the surface communicator.
  void RunRemaining();
  void Finish();
  void ExchangeChassisCharge(double dt);
  // With one matrix and a ground per chassis, the resistors go into the whole-vehicle solution,
  // whose step then solves them with everything else (ExchangeChassisCharge leaves them be).
  void PlaceResistorNetwork();
  // Flag 0: grounds and element potentials; otherwise grounds only.
  void ApplyFixedChassisPotentials(int flag);
  void ShiftChassisPotential(int k, double x);
  void ShiftChassisGround(int k, double x);
  // 0: chassis step outputs into the whole-vehicle solution; 1: radiation tallies to the chassis.
  void GatherChassisResults(int flag);
  void AverageBoundaryPotentials();
  void ClearStepOutputs();

  // Chassis k's ground [V] and capacitance [F] in the mode of the run.
  double ChassisGround(int k) const;
  double ChassisCapacitance(int k) const;
  // Whether the chassis have their own solutions.
  bool IndependentMatrices() const;
  // The list of step sizes the host steps by: chassis 0's in independent-matrix mode.
  const std::vector<double>& StepList() const;

  // Result files (SurfaceResultFiles.cpp) ------------------------------------------------------

  // One record of plexaSURF_results.dat and, with ElmerPost output, of plexaSURF_results_v2.dat
  // and average.dat. Root only.
  void WriteResults();

private:
  // How chassis k's solution answers a coulomb brought onto chassis k's ground: the change of
  // each of its unknowns and of every chassis's ground [V/C]. Empty when the chassis cannot take
  // charge.
  struct ChargeResponse {
    std::vector<double> unknowns;
    std::vector<double> grounds;
  };
  ChargeResponse ResponseToCharge(int k);
  // Whether the resistor between chassis i < j (0-based) carries current.
  bool Conducts(int i, int j) const;
  // Brings q [C] onto chassis k's ground as `response` says: every history level of its
  // solution and its ground potentials move alike.
  void AddChassisCharge(int k, double q, const ChargeResponse& response);
  // The exchange of a step of `dt` [s] found no solution of its network: said once, on the
  // console as well, and the step goes on without an exchange.
  void NetworkUnsolved(double dt);
  bool networkUnsolvedSaid = false;
  // The unknown of chassis k's ground in the whole-vehicle solution, -1 when it has none.
  int SharedGroundUnknown(int k) const;
  // After the solutions stepped list entry s and the clock moved by `advance` [s]: chassis
  // coupling, stored results, reports, result files and boundary potentials.
  void CoupleStoreAndReport(int s, double advance);
  void StepSolutions(int& s);
  bool InSurfaceCommunicator() const;
  void Barrier() const;
  void ReadTimeSeriesMesh();
};

// elements_chassis.dat, or chassis 1 for every element of mesh.dat. Fills elementChassis,
// chassisCount and chassisLocalIndex. False, after a log line naming the line, when a chassis
// number is not a whole number from 1 to the number of element lines.
bool ReadElementChassis(SurfaceChargingDriver& driver, ReadNew& r = sim);

// Potential [V] of FEM boundary index b (boundary number - 1): 0 before the potentials exist, and
// 0 with "sizing issue " b in the log for a boundary surface charging does not couple.
double LookupSurfacePotential(const SurfaceChargingDriver& driver, int b);

// Potential [V] of FEM node `node` from the surface elements matched to it
// (SurfIChargeNodePotential over their potentials and materials): 0 before the potentials exist
// or for a node with no matched element.
double MatchedNodePotential(const SurfaceChargingDriver& driver, int node);

// Replaces `tally` by its mean over the processes of MPI_COMM_WORLD. Collective on
// MPI_COMM_WORLD: every process runs a share of the transport and holds a share of each tally.
void AverageGeant4Flux(SurfaceChargingDriver& driver, double& tally);
