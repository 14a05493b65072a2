#pragma once
// Environments of the one-dimensional sheath models.
//
// A sheath model runs with the particle model's environments unless those hold no ion population
// (`ionEnvironment` -1) and environmentsS.dat exists: each model then reads that file into its own
// list and injects its ions from it. The particle model's boundary set-up makes the choice with
// the two calls below when it creates the models.
//
// environmentsS.dat has the grammar of the environment files (plasma/EnvironmentFile.h, particle
// variant):
//   line 1: read and not used (written like line 1 of environmentsP.dat)
//   line 2: a word, the environment count, one number that is not used; further tokens ignored
//   then one environment block per environment

#include <iosfwd>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"

// Reads environmentsS.dat from `in` (named `fileName` in messages) into `environments` and prints
// the "ONEDPIC: Environments Summary" with `particleCount`, the model's particle target (0 for a
// Boltzmann model). Returns false, after saying why with the file and line, when the file is
// refused.
bool ReadSheathEnvironmentStream(std::istream& in, const std::string& fileName,
                                 std::vector<PlasmaEnvironment>& environments,
                                 unsigned particleCount, std::ostream& log);

// The same from the file in the working directory; a file that cannot be opened gives the
// "SHEATH: NO ENVIRONMENTS.DAT FOUND" banner and one electron environment.
bool ReadSheathEnvironments(std::vector<PlasmaEnvironment>& environments, unsigned particleCount,
                            std::ostream& log, const std::string& fileName = "environmentsS.dat");

// Once, before any sheath model is created. With no ion environment in the particle model, logs
// whether the models will use environmentsS.dat or the particle model's environments, and returns
// whether the file opens; with an ion environment it logs nothing and returns false.
bool AnnounceSheathEnvironments(int ionEnvironment, std::ostream& log,
                                const std::string& fileName = "environmentsS.dat");

// For one new sheath model, after its particle target is set: fills `environments` from
// environmentsS.dat when the particle model has no ion environment and the file opens (then
// `ionSourceFromEnvironments` is set), else with a copy of `picEnvironments`. Returns false when
// the file was refused.
bool LoadSheathEnvironments(int ionEnvironment,
                            const std::vector<PlasmaEnvironment>& picEnvironments,
                            unsigned particleCount, std::vector<PlasmaEnvironment>& environments,
                            bool& ionSourceFromEnvironments, std::ostream& log,
                            const std::string& fileName = "environmentsS.dat");
