#pragma once
// The radiation-transport source-macro build: reads geo_plexa_int.in and the spectrum files, writes
// the Geant4 macro files and fills the spectrum and source members of the volume-mesh context.

class VolumetricsContext;

// Returns true on success. Until the transport sources are built this does nothing and succeeds.
bool BuildSourceMacros(VolumetricsContext& context);
