#include "transport/ScreenedElasticProcess.h"

#include <cfloat>

#include "G4VDiscreteProcess.hh"

namespace {
// Interim: registers under the process's name until the screened recoil process is in the tree.
class PendingScreenedElastic : public G4VDiscreteProcess {
public:
  PendingScreenedElastic() : G4VDiscreteProcess("ScreenedElastic", fElectromagnetic) {}

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }
};
}  // namespace

std::unique_ptr<G4VProcess> MakeScreenedElasticProcess() {
  return std::make_unique<PendingScreenedElastic>();
}
