#include "transport/PlumeSource.h"

#include <string>

#include "G4UImanager.hh"
#include "transport/PlumeState.h"

PlumeSource::PlumeSource() = default;

void PlumeSource::AddSources() {}

void PlumeSource::BeamOn() {
  G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn " + std::to_string(plumeStatistics));
}
