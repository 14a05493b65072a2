/*
 * Tells what limited a step; zero means fWorldBoundary, so unset values need fUndefined
 * explicitly.
 */
#pragma once

enum G4StepStatus {
  fWorldBoundary,
  fGeomBoundary,
  fAtRestDoItProc,
  fAlongStepDoItProc,
  fPostStepDoItProc,
  fUserDefinedLimit,
  fExclusivelyForcedProc,
  fUndefined
};
