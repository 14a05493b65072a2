#include "decks/DeckChecks.h"

#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "decks/MaterialCheck.h"
#include "decks/ScheduleChecks.h"

namespace {

// The message line, then a line with the two counts.
bool CountFailure(std::string_view message, long long expected, long long found) {
  *logStream << message << '\n' << expected << " " << found << '\n';
  return false;
}

bool Failure(std::string_view message) {
  *logStream << message << '\n';
  return false;
}

long long Count(const auto& list) { return static_cast<long long>(list.size()); }

bool CheckBodies(const ReadNew& r) {
  const long long sources = Count(r.femSettings.volumeSources);
  const long long materials = Count(r.femSettings.materials);
  const auto sourceOk = [sources](int number) { return number >= 0 && number <= sources; };
  for (const auto& body : r.femSettings.bodies) {
    for (std::size_t k = 0; k < body.size(); ++k) {
      const int number = body[k];
      if (k == 1) {
        if (number < 0 || number > materials) {
          return CountFailure(
              "There are less materials than those referenced in the volume information", number,
              materials);
        }
      } else if (!sourceOk(number)) {
        return CountFailure(
            "There are less sources than those referenced in the volume information", number,
            sources);
      }
    }
  }
  return true;
}

bool CheckFluid(const ReadNew& r, long long volumes) {
  if (r.femSettings.fluidSource && !r.fluidOn) {
    return Failure(
        "Fluid_Source is listed in charge.call, but Fluid is set to FALSE in globalSim.dat");
  }
  if (!r.fluidOn) return true;
  static constexpr const char* initialNames[] = {" temperature", " density", " VX", " VY", " VZ"};
  for (int c = 0; c < r.fluidSettings.fluidComponentCount; ++c) {
    const auto component = static_cast<std::size_t>(c);
    const std::vector<FluidBody> none;
    const auto& bodies = component < r.fluidSettings.fluidBodies.size()
                             ? r.fluidSettings.fluidBodies[component]
                             : none;
    if (Count(bodies) < volumes) {
      return CountFailure(
          "There are less fluid volumes in charge.call than what is referenced in charge.elmt:",
          volumes, Count(bodies));
    }
    for (const FluidBody& body : bodies) {
      for (std::size_t list = 0; list < 5; ++list) {
        const int entry = body[list];
        if (entry < 0 || entry > Count(r.fluidSettings.fluidInitialValues[list])) {
          *logStream << "Not enough fluid initial conditions:" << initialNames[list] << '\n';
          return false;
        }
      }
    }
    const long long pairs = component < r.fluidSettings.fluidMaterials.size()
                                ? Count(r.fluidSettings.fluidMaterials[component])
                                : 0;
    if (pairs != Count(r.femSettings.materials)) {
      *logStream << "Not enough fluid material inputs:"
                 << " " << pairs << " instead of " << Count(r.femSettings.materials) << '\n';
      return false;
    }
  }
  return true;
}

bool CheckMeshMotion(ReadNew& r) {
  if (r.transportSettings.transportOn)
    return Failure("Mesh Motion is not compatible with transport simulations");
  for (int volume : r.meshSettings.movingVolumes) {
    if (volume < 0 || volume > r.maxVolumeId) {
      *logStream << "Mesh Motion volume selection " << volume + 1 << " does not exist" << '\n';
      return false;
    }
    for (const auto& element : r.elements) {
      if (element.empty() || element.back() != volume) continue;
      r.meshSettings.movingNodes.insert(element.begin(), element.end() - 1);
    }
  }
  return true;
}

}  // namespace

bool DeckChecks(ReadNew& r) {
  const long long boundaries = static_cast<long long>(r.maxBoundaryId) + 1;
  const long long volumes = static_cast<long long>(r.maxVolumeId) + 1;

  if (Count(r.femSettings.boundaryConditions) < boundaries) {
    return CountFailure(
        "There are less boundaries in charge.call than what is referenced in charge.bnd:",
        boundaries, Count(r.femSettings.boundaryConditions));
  }
  if (r.setupSwitches.picFemSey) {
    if (Count(r.femSettings.seyBoundaries) != Count(r.femSettings.boundaryConditions)) {
      return CountFailure(
          "There are less SEY Boundaries in charge.call than what is referenced in charge.bnd:",
          boundaries, Count(r.femSettings.seyBoundaries));
    }
    if (!ReadMaterialsDefined(r)) return Failure("Problem processing materials_defined.dat");
  }
  const std::pair<const char*, const std::vector<TimeTable>*> axes[] = {
      {"There are less vector (x) boundaries ", &r.femSettings.vectorBoundaryTablesX},
      {"There are less vector (y) boundaries ", &r.femSettings.vectorBoundaryTablesY},
      {"There are less vector (z) boundaries ", &r.femSettings.vectorBoundaryTablesZ}};
  for (const auto& [label, tables] : axes) {
    if (!tables->empty() && Count(*tables) < boundaries) {
      *logStream << label << "in charge.call than what is referenced in charge.bnd:" << '\n'
                 << boundaries << " " << Count(*tables) << '\n';
      return false;
    }
  }
  if (Count(r.femSettings.bodies) < volumes) {
    return CountFailure(
        "There are less volumes in charge.call than what is referenced in charge.elmt:", volumes,
        Count(r.femSettings.bodies));
  }
  if (!CheckBodies(r)) return false;

  // The last source: fluid volumes whose heat source is -1 use it.
  r.femSettings.volumeSources.push_back({"NoSource", 0.0});
  r.femSettings.volumeSourceTables.emplace_back();
  if (r.femSettings.sourceNodeSets.size() + 1 == r.femSettings.volumeSources.size())
    r.femSettings.sourceNodeSets.emplace_back();

  if (r.deckError) {
    // The mesh files are named only when one of them failed: a refused charge.call line or data
    // file has been named above with its own line.
    if (r.meshFileMissing) {
      *logStream << "The initial parsing of mesh files was unable to complete correctly." << '\n'
                 << "Required mesh files may be missing or have an unexpected naming convention."
                 << '\n';
    } else if (r.meshFileError) {
      *logStream << "The mesh files could not be read correctly; "
                 << "the messages above name the file and line." << '\n';
    } else if (r.meshPartitionFailed) {
      *logStream << "The volume mesh could not be split between the processes; "
                 << "the messages above name the cause." << '\n';
    } else {
      *logStream << "charge.call or a file it names could not be read correctly; "
                 << "the messages above name the file and line." << '\n';
    }
    return false;
  }
  if (r.femSettings.picSource && !r.picOn) {
    return Failure("PIC_Source is listed in charge.call, but PIC is set to FALSE in globalSim.dat");
  }
  if (!CheckFluid(r, volumes)) return false;
  if (r.fluidSettings.coupledFluidCycles) {
    r.fluidSettings.strictCycles = false;
    if (!CheckFluidRfDeck(r)) return Failure("Problem in Fluid RF Modeling");
  }
  if (r.fluidSettings.eFluxPresent && !r.picOn)
    return Failure("Electron Flux Boundary is on but PIC is off");
  if (r.setupSwitches.meshMotion && !CheckMeshMotion(r)) return false;
  if (r.esdOn && r.femSettings.roughSurfacesOn) {
    for (int boundary : r.femSettings.roughSurfaceBoundaries) {
      if (boundary > r.maxBoundaryId) return Failure("Roughing surface for ESD does not exist.");
    }
  }
  return true;
}
