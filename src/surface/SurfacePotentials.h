#pragma once
// One surface-charging solution by boundary elements: the charging state of a set of surface
// elements with one ground (or one per chassis when the chassis share a matrix), its capacitance
// and field matrices, its time-step schedule, its plasma environments and its reports. The host
// owns one for the whole vehicle and, for independent chassis, one per chassis.
//
// The object is its own parallel problem on the surface communicator: element i belongs to the
// process whose compute index is i mod partCount. Elements are addressed by their solution
// position p (dielectric elements first, then conductor elements); the four tables below are read
// in that order, so the whole-vehicle solution points them at the global surface tables once they
// are reordered, a chassis solution at the tables of its own mesh object.
//
// Units: metres, square metres, volts, farads, siemens; the matrices leave out 1/(4 pi eps0).

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ReadNew.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "numerics/SparseMatrix.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceEnvironments.h"
#include "surface/MeshInitialize.h"
#include "surface/SurfaceBoundingBox.h"

class ReadNew::SurfacePotentials : public ParallelProblem,
                                   public SurfaceEnvironments,
                                   public SurfaceBoundingBox {
public:
  using TriangleTable = std::vector<std::array<int, 3>>;
  using MaterialTable = std::vector<std::shared_ptr<SurfaceMaterial>>;
  using ElementTable = std::vector<SurfaceElement>;

  // Empty containers and default settings; reads nothing and makes no MPI call.
  SurfacePotentials();

  // Settings -----------------------------------------------------------------------------------
  int setupCount = 0;
  bool fieldChargeLimit = true;
  bool photoBarrierLimit = false;
  bool particleInCellCharging = false;
  bool hybridCharging = false;
  bool sparseHashMode = true;
  bool analyticFormalism = true;
  bool matrixError = false;  // a sliver or a non-finite matrix entry was met
  // Keep the dense layer (phase 1) and exterior (phase 2) matrices after the set-up: nothing in a
  // run reads them once the system capacitance is built from them, and each is a whole
  // (n + 1)^2 matrix on the root. For inspection.
  bool keepPhaseMatrices = false;
  // The full solve factorises a dense system of at least this many unknowns over the surface
  // processes, a smaller one on the root alone: below about 1500 unknowns the messages that
  // spread the factorisation over 2 to 4 processes cost as much as the work they spread, or more.
  int spreadSolveSize = 1500;
  int currentLevel = 1;
  int previousLevel = 0;
  bool perUnitArea = true;
  int stepCounter = 0;
  double smallDerivativeWeight = 2.0;
  double smallDerivativeWidth = 5.0;
  bool minimumDerivativeOn = false;
  double minimumDerivativeLow = 2.0;
  double minimumDerivativeHigh = 1.0e6;
  double minimumDerivativeNominal = 1.0;
  SeyBaseForm seyBaseForm = nullptr;
  std::string resultFileName;
  // The text of diagnostic_information.dat (root), written once the set-up's checks have passed.
  std::string capacitanceReport;
  int chassisIndex = 0;
  bool checksPassed = false;

  // Geometry and tables ------------------------------------------------------------------------
  int elementCount = 0;
  int dielectricCount = 0;
  int conductorCount = 0;
  mesh_initialize mesh;
  // Not owned: the global surface tables or those of `mesh`.
  NodeList* nodeTable = nullptr;  // node k (1-based) at index k - 1
  TriangleTable* triangleTable = nullptr;
  MaterialTable* materialTable = nullptr;
  ElementTable* elementTable = nullptr;
  double totalArea = 0.0;                  // [m^2]
  double sphereRadius = 0.0;               // [m] of the sphere of equal area
  double vehicleCapacitance = 0.0;         // [F]
  std::vector<double> chassisCapacitance;  // [F] per chassis, shared-matrix mode
  // Edge key (Cantor pairing of the two node numbers) -> positions of the elements on the edge.
  std::unordered_map<std::uint64_t, std::vector<int>> edgeElements;

  // Element order and groups.
  TriangleTable dielectricTriangles;
  TriangleTable conductorTriangles;
  MaterialTable dielectricMaterials;
  MaterialTable conductorMaterials;
  ElementTable dielectricElements;       // record copies, by solution position
  ElementTable conductorElements;        // record copies, by solution position - dielectricCount
  std::vector<int> localIndexOfElement;  // mesh element -> solution position
  std::vector<int> elementOfLocalIndex;  // solution position -> mesh element

  // Matrices: dense in full-matrix mode, hash-row sparse in nearest-neighbour mode.
  DenseMatrix cmatrix;  // integral of 1/R over element m seen from the centroid of element i [m]
  DenseMatrix fmatrix;  // normal-field integral of element m at the centroid of i; diagonal 2 pi
  DenseMatrix cimatrix;
  DenseMatrix eDotNMatrix;
  DenseMatrix phase1Matrix;
  DenseMatrix phase2Matrix;
  DenseMatrix systemCapacitance;
  DenseMatrix jacobian;
  // The element block of jacobian holds zeros only (the steps that build its ground columns alone
  // leave it so).
  bool jacobianElementBlockClear = false;
  SparseMatrix cmatrix_um;
  SparseMatrix fmatrix_um;
  SparseMatrix cimatrix_um;
  SparseMatrix eDotNMatrixSparse;
  SparseMatrix phase1MatrixSparse;
  SparseMatrix phase2MatrixSparse;
  SparseMatrix systemCapacitanceSparse;
  SparseMatrix jacobianSparse;
  // Derivative of the surface conduction currents over the unknowns (the ground last) [S]: +g
  // between neighbours, minus the sum of a row's conductances on its diagonal. A few entries a
  // row: hash rows in either storage mode.
  SparseMatrix neighborConductionSparse;

  // State of the time step --------------------------------------------------------------------
  std::vector<std::vector<double>> normalFieldLevels;  // two levels over all elements [V/m]
  std::vector<double> potentials;  // unknowns: dielectric potentials, then the ground [V]
  std::vector<double> previousPotentials;
  std::vector<double> secondPreviousPotentials;
  std::vector<double> thirdPreviousPotentials;
  std::vector<double> currents;
  std::vector<double> previousCurrents;
  std::vector<double> secondPreviousCurrents;
  // Charge the step caps held back, per unknown's row (in the units of the system capacitance
  // times volts): a cap slows a potential, it never takes charge away, so the next update adds
  // it. Empty or zero when nothing is held.
  std::vector<double> heldCharge;
  std::vector<double> capacitanceDiagonal;
  std::vector<double> capacitanceGroundColumn;
  std::vector<double> capacitanceGroundRow;
  std::vector<double> jacobianDiagonal;
  double groundPotential = 0.0;  // [V]
  std::vector<double> chassisGroundPotentials;
  std::vector<double> elementPotential;  // per element [V]
  std::vector<double> elementPotentialCopy;
  std::vector<double> envFlux;
  std::vector<double> plasmaFlux;
  std::vector<double> bulkFlux;
  std::vector<double> photoFlux;
  std::vector<double> seyFlux;
  std::vector<double> peyFlux;
  std::vector<double> backsFlux;
  std::vector<double> barrier;
  std::vector<double> timeStepList;  // [s]
  double timeStep = 0.0;             // [s]
  std::vector<double> fieldDistance;
  std::vector<double> limitLength;
  double minimumPotential = 0.0;
  double maximumPotential = 0.0;
  double averagePotential = 0.0;

  // Checks -------------------------------------------------------------------------------------

  // The checks of `mesh` and the chassis count, in order; the first failure is logged as a framed
  // block and gives false. Changes no member.
  bool BasicChecks() const;

  // Element neighbours ------------------------------------------------------------------------

  // The key of the edge between node numbers x and y, the same for both orientations.
  static std::uint64_t EdgeKey(int x, int y);
  // Finds the elements on each edge, reports edges not shared by exactly two elements, records
  // every neighbour with its conductance and adds the conduction's derivative into
  // neighborConductionSparse (the root alone). Every process of the object calls it.
  void MatchElementNeighbors();
  // Records b in a's neighbour map with the surface conductance between them (non-zero only
  // between two dielectrics). False when a and b share no edge.
  bool LinkEdgeNeighbor(int a, int b);
  // Whether b is close enough to a for nearest-neighbour integration, by nearestNeighborOrder:
  // 1 only a itself, 2 and its edge neighbours, 3 and theirs; any other order never.
  bool IsNeighbor(int a, int b) const;

  // Matrix integrals ---------------------------------------------------------------------------

  // Fills cmatrix and fmatrix (w x w on the root) by collocation at the element centroids.
  // Collective over problemComm: the columns are shared by element ownership and each row is
  // gathered on the root. Slivers (area below 1e-12 m^2 or not a number) get 0 and set
  // matrixError.
  void BuildMatrices(int w);
  // Fills cmatrix_um and fmatrix_um with the neighbour pairs (and a random share fullFieldMatrix
  // of the others); slivers get 1 and set matrixError. The root alone; no communication.
  void BuildNeighborMatrices(int w);

  // Capacitance report and initial values ------------------------------------------------------

  // Area, unit normal and centroid of every element, the total area and the radius of the sphere
  // of equal area, the layer capacitance of every material, the text of
  // diagnostic_information.dat (capacitanceReport) and the vehicle (or per-chassis) capacitance.
  // False, after a framed message naming the material, when a dielectric's thickness is not a
  // positive number (its layer capacitance would be infinite); everything else is still done. Every
  // process of the object calls it.
  bool DetermineCapacitance();
  // surf_initial.dat, when it exists: line k (counting from 0) sets the element at solution
  // position k; lines beyond the elements are ignored. False, after a message naming the file and
  // line, when a line is malformed; nothing is applied then. Ends with a barrier on problemComm.
  bool ReadInitialValues();

  // Set-up (SurfaceSetup.cpp and the files it names) ------------------------------------------

  // Prepares the solution for time stepping from the surface decks and `mesh` (kept as the
  // object's own copy); `build` asks for the matrices and the initial values. The outcome is in
  // checksPassed and matrixError. Collective over the surface communicator.
  void Initialize(mesh_initialize mesh, bool build);
  // Appends n steps of the schedule (first step a, largest b, duration t) to timeStepList
  // (SurfaceSchedule.cpp).
  void BuildTimeSteps(double a, double b, int n, double t);
  // Illumination factor of every element of elementTable for the current illumination period,
  // with shading (SurfaceIllumination.cpp). Collective over problemComm.
  void DetermineIllum();
  // Solution order, matrix inversion, E dot n matrix, system capacitance and repairs
  // (SurfaceGeometrySetup.cpp). Collective over problemComm.
  void ProcessGeometry();
  void AllocateElementState();
  // The layer capacitance matrix over the dielectric elements and the ground (last row and
  // column) from each dielectric's layer capacitance. Root only.
  void BuildPhase1Matrix();
  // Adds the layer capacitance matrix into M (at least (n + 1)^2): what BuildPhase1Matrix
  // builds, without a matrix of its own. Root only.
  void AddLayerCapacitance(DenseMatrix& M) const;
  // The exterior capacitance matrix over the same unknowns from the E dot n matrix, every
  // conductor element lumped into the ground. Root only.
  void BuildPhase2Matrix();
  // The rows of the elements are charge densities, each on its own area; the ground's row is the
  // charge of the conductors, which gather it from elements of every size: it sums their
  // densities weighted by area, in units of the mean element area so that a mesh of equal panels
  // weighs each by 1. The weight of the element at solution position p; 1 while the areas are not
  // known.
  double AreaWeight(int p) const;
  // Normal field [V/m] of the element at solution position i from the E dot n matrix and
  // elementPotential (SurfaceNormalField.cpp).
  double NormalFieldAt(int i) const;

  // Ground unknowns (SurfacePotentials.cpp) ---------------------------------------------------

  // The unknowns are the dielectric potentials, then the grounds: one per chassis when the
  // chassis share the matrix (each chassis floats on its own charge, and the matrix holds how
  // each one's potential lifts the others), else one. Chassis c (1-based) has unknown
  // dielectricCount + c - 1.
  int GroundCount() const;
  // The ground unknown under the element at solution position p: its chassis's.
  int GroundIndex(int p) const;
  // GroundIndex of every solution position, in order.
  std::vector<int> GroundIndices() const;

  // Time step (SurfaceStep.cpp and the files it names) -----------------------------------------

  int allFieldsNegative = 0;  // 1 when every normal field was negative at the last refresh
  // Field and limit lengths of every element (SurfaceFieldLengths.cpp); root only.
  void ComputeFieldLengths();
  // One step of size timeStepList[stepIndex], or stepLimit when that is shorter; a halved step
  // leaves stepIndex one lower on every process. Collective over problemComm.
  void Step(int& stepIndex);
  // When positive, the longest step Step takes [s]: a chassis ahead of the clock the chassis
  // share takes only the part of the entry that the clock has still to reach. Set alike on every
  // process.
  double stepLimit = 0.0;
  // The resistors between the chassis when they share this solution, a ground each: the
  // conductance [S] between grounds m and k at [m][k], 0 for none. Their currents join the step's
  // with their Jacobian, so that the network is as implicit as the rest of the step.
  std::vector<std::vector<double>> groundConductances;
  // Adds the resistors' currents at the potentials the step starts from, and their Jacobian, to
  // the ground rows (root, after the assembly).
  void AddGroundNetwork();
  void CopyRadiationFluxes();
  void StoreResults();         // root only
  void RefreshNormalFields();  // root only

  // Element current balance (SurfaceElementCurrents.cpp). The active values describe the element
  // being evaluated and are set by the caller; the terms are those of the last evaluation.
  double activeLimitLength = 0.0;          // [m]
  double activeFieldDistance = 0.0;        // [m]
  double activeNormalField = 0.0;          // [V/m]
  double activePreviousNormalField = 0.0;  // [V/m]
  int activeRow = 0;                       // solution position: the row of the result lists
  double photoTerm = 0.0;                  // [A/m^2]
  double plasmaTerm = 0.0;
  double seyTerm = 0.0;
  double peyTerm = 0.0;
  double backsTerm = 0.0;
  double barrierTerm = 0.0;  // [V]
  // Minus the bulk currents of the dielectric elements on this solution's ground, summed over an
  // assembly [A/m^2], and d(bulk current)/dV of the element evaluated last [A/(m^2 V)].
  double groundBulkCurrent = 0.0;
  double bulkGroundDerivative = 0.0;

  // The potential the field charge limit holds the element at; sets barrierTerm.
  double ApplyFieldChargeLimit(double V);
  // d/dV and d/dE (normal field) of EnvironmentCurrent at V.
  double CurrentDerivative(double V, const SurfaceMaterial& material,
                           const SurfaceElement& element);
  double NormalFieldDerivative(double V, const SurfaceMaterial& material,
                               const SurfaceElement& element);
  // Current of dielectric element i at potentials[i] with its derivatives; its ground at Vg.
  double DielectricElementCurrent(int i, const SurfaceMaterial& material,
                                  const SurfaceElement& element, double& dIdV, double& dIdE,
                                  double Vg);
  // One conductor element to evaluate at its ground potential.
  struct ConductorInput {
    int conductorIndex = 0;  // solution position - dielectricCount
    double ground = 0.0;     // [V]
    double limitLength = 0.0;
    double fieldDistance = 0.0;
    double normalField = 0.0;
    double previousNormalField = 0.0;
    const SurfaceMaterial* material = nullptr;
    const SurfaceElement* element = nullptr;
  };
  // Summed current of the listed conductor elements; dIdVSum gets the sum of their dI/dV and
  // dIdE[conductor index] each one's dI/dE.
  double ConductorElementCurrents(const std::vector<ConductorInput>& conductors, double& dIdVSum,
                                  std::vector<double>& dIdE);

  // Currents and Jacobian over the processes (SurfaceFluxAssembly.cpp), collective over
  // problemComm; the results are complete on the root only. In a step whose column sums the
  // processes share (ColumnSumsSpread) the root's element rows of the Jacobian hold the ground
  // columns only: each process, the root too, keeps its own rows among the elements (OwnRows).
  void AssembleFluxes();
  void AssembleSharedFluxes();

  // Implicit potential update (SurfacePotentialUpdate.cpp). The full solve is collective over
  // problemComm (the dense system is factorised over its processes; only the root's state
  // changes, the others return true); without a communicator the process solves alone. The
  // other updates run on the root.
  bool SolveImplicitUpdate(double& dt);
  void UpdateNearestNeighbor(double& dt, int& stepIndex);
  void UpdateDirect(double& dt, int& stepIndex);
  void AnalyticStep(double& dt, int& stepIndex, bool secondPass);
  // The elimination of the analytic updates for one step size: the element block kept to its
  // diagonal and the surface conduction between elements, the ground from the vehicle's charge
  // balance (SurfacePotentialUpdate.cpp).
  class Elimination;
  // Solves for the coupling between elements an elimination leaves out, until the element rows
  // are met to a part in 1e8 of r's or to `floor` (in the units of r), whichever is larger.
  void Refine(Elimination& elimination, const std::vector<double>& r, std::vector<double>& e,
              double floor = 0.0);
  // 1 / area [m^-2] of the dielectric at solution position i, which spreads the conduction
  // current reaching it; 0 for the ground's row and for an element without area.
  double ConductionPerArea(int i) const;
  bool LimitPotentialSteps(double dt, int attempt);
  // The change x of a ground unknown (the first, dielectricCount, unless given) within its caps.
  double ClampGroundStep(double x, double dt, int ground = -1) const;
  // heldCharge, one entry per unknown (zeros when nothing is held), and none held any longer.
  std::vector<double> TakeHeldCharge();
  // After the caps: heldCharge := M (uncapped - potentials), the charge of what they took off.
  void HoldBack(const std::vector<double>& uncapped);
  // The first time the caps hold back more than a tenth of a chassis's charge, a log line says
  // how much (the reported potentials and fields leave it out until later steps take it in).
  void NoteHeldCharge();
  bool heldChargeNoted = false;
  // The change of every unknown per coulomb brought onto ground m (0-based among the grounds)
  // with every other charge kept where it is: the system capacitance alone, the elements above
  // the ground following through their layers. Exact in charge: the field over each chassis
  // encloses one coulomb more on chassis m and no change on the others. Empty without a system
  // capacitance. Kept once worked out (the capacitance does not change after the set-up).
  const std::vector<double>& GroundResponse(int m);
  std::vector<std::vector<double>> groundResponses;

  // The analytic update with full matrices spread over the surface processes: its products with
  // the element rows of M - dt J are taken by the processes that own the elements, each from its
  // own rows (the sums the root would form, term for term), while the root carries the rest.
  struct OwnRows {
    std::vector<int> items;           // this process's dielectric elements
    std::vector<double> capacitance;  // their rows of the system capacitance, items x elements
    std::vector<double> field;        // their rows of the field matrix over the elements
    std::vector<std::size_t> reach;   // the columns each field row holds (the rest count as 0)
    // The surface conduction per area of each row off its diagonal, over the elements.
    std::vector<std::vector<std::pair<int, double>>> conduction;
    std::vector<double> jacobian;  // this step's rows of the Jacobian over the elements
    // A block of columns of the element block, every element's row: the column sums of the
    // elimination are this process's over these columns.
    std::size_t first = 0, last = 0;
    std::vector<double> blockCapacitance;  // [i * (last - first) + c]
    std::vector<double> blockField;        // the field matrix, 0 where a row does not reach
    std::vector<std::vector<std::pair<int, double>>> blockConduction;  // per row, as conduction
    // On the root, in the steps whose column sums are spread: every element's own entry of the
    // field matrix and the sum of its row over the conductors (filled by the first step after
    // the rows are sent).
    std::vector<double> fieldDiagonal;
    std::vector<double> groundFields;
  };
  OwnRows ownRows;
  // On the root: the other processes hold their rows of the present matrices. Cleared whenever
  // a matrix is built anew.
  bool ownRowsSent = false;
  // This step's products run over the processes (the same on every process).
  bool spreadProducts = false;
  // Collective: the root's rows of each process's elements to it, the root keeping its own the
  // same way (SurfacePotentialUpdate.cpp).
  void SendOwnRows();
  // This process's rows of the Jacobian from its elements' field derivatives.
  void BuildOwnJacobianRows(const std::vector<double>& fieldSlopes);
  // Not the root: the products the root asks for, until it says the step is done.
  void ServeProducts();
  // The products of this process's rows of M - dt J (without their diagonal) with x, taken away
  // from 0, into out (one per own element).
  void TakeAwayOwnRows(const double* x, double dt, double* out) const;
  // The root: the products of the element rows of M - dt J (without their diagonal) with e,
  // taken away from r, each process its own rows; and the end of the step's products.
  void SpreadProducts(const std::vector<double>& e, double dt, std::vector<double>& r) const;
  // The root, with one ground: the sums over the element rows of each element column of
  // M - dt J, each row by its weight and without the diagonal, added to sums (which holds the
  // diagonal terms already), each process its own block of columns.
  void SpreadColumnSums(double dt, std::vector<double>& sums) const;
  // Whether this step's column sums go over the processes (with one ground), and the root then
  // builds only the ground columns of the Jacobian's element rows.
  bool ColumnSumsSpread() const { return spreadProducts && GroundCount() == 1; }
  // Every element's field derivative, on the root (the Jacobian's element rows follow from it).
  std::vector<double> elementFieldSlopes;
  void EndProducts() const;

  // Entries of the Jacobian in the storage of the solution.
  double JacobianAt(int i, int j) const;
  void AddToJacobian(int i, int j, double x);
  // Whether this process is the root of problemComm.
  bool IsSurfaceRoot() const;

  // Update report (SurfaceUpdateReport.cpp) ----------------------------------------------------

  // The "Simulation Update" block, simple_plot.dat and the history line; root only. The step
  // outputs stay filled: the host's result writer reads them after this.
  void WriteSimplePlot();

  // Change of the ground [V] over the host's last chassis coupling (one per chassis in
  // shared-matrix mode), for the ground step limiter.
  double groundChange = 0.0;
  std::vector<double> chassisGroundChanges;

  // The record copy of the element at solution position p.
  SurfaceElement& ElementRecord(int p);
  const SurfaceElement& ElementRecord(int p) const;
  // Corner k (0 to 2) of the element at solution position p.
  Point3 Corner(int p, int k) const;
  // The positions' total: the length of the triangle table.
  int TableSize() const;
};
