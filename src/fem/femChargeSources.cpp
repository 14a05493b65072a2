// The external source fields on the global object.

#include "core/FemSettings.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "fem/ExternalSources.h"
#include "fem/FieldImportGlobal.h"
#include "fem/femCharge.h"

// StepConduction hands this method to the conduction step as a callback. The plasma sources are
// refreshed first; then the imported fields and the wave settings are bundled into one call that
// receives all six source arrays.
void femCharge::AssembleSources() {
  UpdatePlasmaSources();
  ExternalSourceInputs in{sim.nodes};
  in.time = currentTime;
  in.fieldImportOn = sim.femSettings.fieldImportOn;
  in.importedElectric = ImportedElectricField;
  in.importedMagnetic = ImportedMagneticField;
  in.emWaveOn = sim.femSettings.emWaveSource;
  in.wave = {sim.femSettings.emWaveComponent, sim.femSettings.emWaveDirection,
             sim.femSettings.emWaveAmplitude, sim.femSettings.emWaveFrequency};
  in.nodeEmWaveSource = &sim.nodeConstraints.nodeEmWaveSource;
  AssembleExternalSources(in, {sourceEx, sourceEy, sourceEz, sourceHx, sourceHy, sourceHz});
  // Cleared last, so the calls above still find the flag as it was on entry.
  firstAssembly = false;
}
