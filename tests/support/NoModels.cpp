// For the test programs of the layers below the models (core, decks, numerics): they link no model,
// so the test main has none to make.
#include "run/ReadNewModels.h"

void InstallModels() {}
