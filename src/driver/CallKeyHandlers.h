#pragma once
// Handlers of the charge.call keys, one per key or small group, defined in the topic files
// CallKeys<Topic>.cpp. Each takes the global object and the line.

#include "driver/CallKeys.h"

// A key without behaviour of its own yet: the line is taken and nothing changes.
CallOutcome TakeLine(ReadNew&, const CallLine&);

// Schedule, System Coupling switches and fluid options (CallKeysSchedule.cpp).
CallOutcome KeyIntervals(ReadNew&, const CallLine&);
CallOutcome KeyFluidInter(ReadNew&, const CallLine&);
CallOutcome KeySyscOverride(ReadNew&, const CallLine&);
CallOutcome KeyOverrideTime(ReadNew&, const CallLine&);
CallOutcome KeyPicCoupleTime(ReadNew&, const CallLine&);
CallOutcome KeySyscScalarIn(ReadNew&, const CallLine&);
CallOutcome KeySyscScalarOut(ReadNew&, const CallLine&);
CallOutcome KeySyscVectorIn(ReadNew&, const CallLine&);
CallOutcome KeySyscVectorOut(ReadNew&, const CallLine&);
CallOutcome KeySizes(ReadNew&, const CallLine&);
CallOutcome KeyOutput(ReadNew&, const CallLine&);
CallOutcome KeyFluidStep(ReadNew&, const CallLine&);
CallOutcome KeyFluidOut(ReadNew&, const CallLine&);
CallOutcome KeyFluidTrackConserved(ReadNew&, const CallLine&);
CallOutcome KeyFluidCycles(ReadNew&, const CallLine&);
CallOutcome KeyCoupledFluidCycles(ReadNew&, const CallLine&);
CallOutcome KeyStabilizeMomentumTransfer(ReadNew&, const CallLine&);
CallOutcome KeyStrictCycles(ReadNew&, const CallLine&);
CallOutcome KeyFluidCycleTime(ReadNew&, const CallLine&);
CallOutcome KeyFluidMaxIterations(ReadNew&, const CallLine&);
CallOutcome KeyFluidStabilized(ReadNew&, const CallLine&);
CallOutcome KeyFluidStabilizedModerate(ReadNew&, const CallLine&);
CallOutcome KeyCoarseGrainedChemkin(ReadNew&, const CallLine&);
CallOutcome KeyPressureGrad(ReadNew&, const CallLine&);
CallOutcome KeyCompressible(ReadNew&, const CallLine&);
CallOutcome KeyNewtonIterations(ReadNew&, const CallLine&);
CallOutcome KeyNonlinearIterations(ReadNew&, const CallLine&);
CallOutcome KeyNonlinearTolerance(ReadNew&, const CallLine&);
CallOutcome KeyImportFluidRates(ReadNew&, const CallLine&);
CallOutcome KeyJouleHeating(ReadNew&, const CallLine&);
CallOutcome KeyRatePreprocess(ReadNew&, const CallLine&);

// Linear solver, mesh options and conductive scaling (CallKeysSolver.cpp).
CallOutcome KeyPolynomial(ReadNew&, const CallLine&);
CallOutcome KeyMaxIter(ReadNew&, const CallLine&);
CallOutcome KeyTolerance(ReadNew&, const CallLine&);
CallOutcome KeyLumpedFalse(ReadNew&, const CallLine&);
CallOutcome KeyMinVol(ReadNew&, const CallLine&);
CallOutcome KeyMinVolVal(ReadNew&, const CallLine&);
CallOutcome KeyPrecondition(ReadNew&, const CallLine&);
CallOutcome KeyAdaptMesh(ReadNew&, const CallLine&);
CallOutcome KeyAdaptLimit(ReadNew&, const CallLine&);
CallOutcome KeyConductiveScaling(ReadNew&, const CallLine&);
CallOutcome KeyConductiveSteps(ReadNew&, const CallLine&);

// Keys shared with the pre-scan (CallPreScan.cpp).
CallOutcome KeyDeterministic(ReadNew&, const CallLine&);
