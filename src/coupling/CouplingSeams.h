#pragma once
// The program's own System Coupling operations as the run reaches them, in run order. Each
// does nothing unless "--syscoupling" was given, except the fluid-and-particle sizing of
// SizeCouplingBuffers.
//
// Every process runs its own participant and calls these in the same order. An operation that
// talks to the server combines its outcome over MPI_COMM_WORLD (collective on MPI_COMM_WORLD):
// when it failed on any process, the root writes a "System Coupling Failed" banner with the
// message of the lowest failing process, every process returns false and sets couplingFailed,
// and the run ends with status 1.

// Start-up: connects the participant (host, port and name of the command line) on every process.
bool CreateCouplingParticipant();

// Set-up, after the field solver: builds the coupling mesh lists and registers the mesh access.
// A mesh with an element that is neither a tetrahedron nor a hexahedron is refused ("Error in
// Element Size: code 43zj") and sets couplingFailed.
void RegisterCouplingMesh();
// End of set-up: registers the data access functions whose charge.call switches are on.
void RegisterCouplingCallbacks();
// Sizes the coupling buffers to the node count (keeping existing values, new entries 0): the
// fields with the field solver and the species rows with the particle model; with the fluid and
// particle models on, the species and exchange rows whether or not coupling is on.
void SizeCouplingBuffers();
// Starts the analysis: the server sets up its variables and receives the mesh.
bool StartCouplingAnalysis();

// One pass of the coupling loop begins: whether the server wants a further step, and its size.
// False ends the loop (couplingFailed tells a failure from the server's end of the run).
bool CouplingStepWanted(double& stepSize);
// Before the step: the server's values into the input buffers.
bool ReceiveCouplingInputs();
// After every pass of the time loop: fills the output buffers and sends them.
void SendCouplingOutputs();

// Set on every process when a coupling operation failed on any process.
inline bool couplingFailed = false;
