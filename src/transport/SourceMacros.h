#pragma once
// The radiation-transport source build: reads the source deck geo_plexa_int.in and its spectrum
// files, fills the source tables of the volume-mesh context and writes the Geant4 macros of the
// run (mast_plexa_int.in, the point-cloud macros, reset.mac).
//
// The user's deck is left as it is: the root writes its normalised form to geo_plexa_int_run.in
// (runDeckName), which the build scans and the run control executes. Files that several processes
// read are written by the root alone, each to a temporary name renamed into place (a process that
// still holds the old file open keeps reading it), and every process waits for the root before it
// goes on. Every failure writes a master macro of the single line "#No traditional spectrum
// processed", so that the run control fires nothing from an earlier run's macros.

#include <mpi.h>

#include <ostream>

class VolumetricsContext;

struct SourceBuildOptions {
  bool interpolation = false;  // the interpolating ("arb") histogram commands
  int rank = 0;                // of this process in `comm`; rank 0 writes the shared files
  int processes = 1;           // that share the particles of a time step
  MPI_Comm comm = MPI_COMM_WORLD;
};

// The build in the working directory, logging to `log`. Collective on options.comm. True when the
// tables were filled and every file was written; the tables are rebuilt from empty every time.
bool BuildSources(VolumetricsContext& context, const SourceBuildOptions& options,
                  std::ostream& log);

// The build with the run's settings: the interpolation switch of the run control (off until its
// set-up read linear_spectrum_interp.in), the world communicator and the log. Collective on
// MPI_COMM_WORLD.
bool BuildSourceMacros(VolumetricsContext& context);
