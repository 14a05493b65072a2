#include "transport/G4ControlSetup.h"

void G4Control::Reset() {}
void G4Control::Initialize() {}
void G4Control::SetBackgroundField() {}
void G4Control::ReadNextRunBlock() {}
void G4Control::RunNextBlock() {}
void G4Control::WriteChargeSum() {}
void G4Control::ReleaseRunManager() {}
