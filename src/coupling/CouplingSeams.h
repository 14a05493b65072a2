#pragma once
// The program's own System Coupling operations as the driver reaches them. Until the participant
// subsystem lands they register and size nothing; the outputs of a step are only announced to the
// participant.

// With System Coupling on, registers the volume mesh with the participant.
void RegisterCouplingMesh();
// Sizes the coupling buffers before the participant's initializeAnalysis.
void SizeCouplingBuffers();
// After every pass of the time loop, with System Coupling on: fills the output buffers and calls
// the participant's updateOutputs.
void SendCouplingOutputs();
