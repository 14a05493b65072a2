/*
 * Defines eight parameterless members of CollisionRateTables with empty bodies, so a call changes
 * nothing; the stream overload of ReadDepositionRates is a separate function.
 */
#include "plasma/CollisionRateTablesSetup.h"

#include "driver/ReadNew.h"

void CollisionRateTables::ReadScatteringRates() {}
void CollisionRateTables::ReadIonizationRates() {}
void CollisionRateTables::ReadDepositionRates() {}
void CollisionRateTables::ProcessRateCoefficients() {}
void CollisionRateTables::AllocateRateFields() {}
void CollisionRateTables::UpdateRates() {}
void CollisionRateTables::NodeReactionSources() {}
void CollisionRateTables::ReduceRateFields() {}
