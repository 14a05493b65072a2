#include "transport/QuenActionInitialization.h"

#include "mesh/VolumetricsContext.h"
#include "transport/QuenEventAction.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/QuenRunAction.h"
#include "transport/QuenSteppingAction.h"
#include "transport/QuenTrackingAction.h"

void QuenActionInitialization::Build() const {
  // Each action goes to the run manager at once, so none is left unowned if a later one fails.
  auto* generator = new QuenPrimaryGeneratorAction;
  SetUserAction(generator);
  runAction = new QuenRunAction;
  SetUserAction(runAction);
  runAction->volumetrics = volumetrics;
  runAction->elementTree = elementTree;
  runAction->primaryGenerator = generator;
  auto* eventAction =
      new QuenEventAction(volumetrics->eventsPerPercent, volumetrics->totalTimeSteps);
  SetUserAction(eventAction);
  SetUserAction(new QuenTrackingAction(runAction));
  SetUserAction(new QuenSteppingAction(eventAction, runAction));
}
