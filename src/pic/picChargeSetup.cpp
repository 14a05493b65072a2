#include "pic/picChargeSetup.h"

#include "pic/picCharge.h"

void picCharge::Setup(int /*mode*/) {}
void picCharge::Initialize() {}
void picCharge::BuildAngularTable() {}
void picCharge::Update(double /*stepSize*/) {}
void picCharge::Finish() {}

void WriteSheathSurfaceResults() {}
