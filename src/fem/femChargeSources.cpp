// The external source fields on the global object.

#include "core/ReadNew.h"
#include "fem/ExternalSources.h"
#include "fem/FieldImportGlobal.h"
#include "fem/femCharge.h"

void femCharge::AssembleSources() {
  UpdatePlasmaSources();
  ExternalSourceInputs in{sim.nodes};
  in.time = currentTime;
  in.fieldImportOn = sim.fieldImportOn;
  in.importedElectric = ImportedElectricField;
  in.importedMagnetic = ImportedMagneticField;
  in.emWaveOn = sim.emWaveSource;
  in.wave = {sim.emWaveComponent, sim.emWaveDirection, sim.emWaveAmplitude, sim.emWaveFrequency};
  in.nodeEmWaveSource = &sim.nodeEmWaveSource;
  AssembleExternalSources(in, {sourceEx, sourceEy, sourceEz, sourceHx, sourceHy, sourceHz});
  firstAssembly = false;
}
