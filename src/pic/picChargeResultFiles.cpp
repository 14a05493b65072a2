// The particle model's node result files, written by the root: picFLUX_results.dat,
// cycle0CHARGE_results.dat and sheathSURFACE_results.dat.

#include <numeric>
#include <ostream>
#include <vector>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/OutputDeckSettings.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "output/ElmerPost.h"
#include "pic/PicResultText.h"
#include "pic/picCharge.h"
#include "pic/picChargeSetup.h"

namespace {

// Root-only output of node results in up to three files, either plain or in the Elmer layout when
// elmerOutput is set. OpenResultFiles comes first: it opens the streams the settings ask for and,
// for Elmer output, writes the cycle and sheath headers, while Initialize writes the flux header
// later. The record writers then append the accumulated or current node values stamped with the
// solver time. In Elmer mode each one advances its own record counter before writing.
bool IsRoot() { return worldRank == rootRank; }

}  // namespace

void picCharge::OpenResultFiles() {
  ReadNew& r = sim;
  const bool root = IsRoot();
  if (r.picSettings.picFluxOn && root) picFluxStream->Open("picFLUX_results.dat");
  // The cycle file belongs to runs with fluid cycles requested but the fluid solver itself off.
  // Its sums are reset on every process, not just the root.
  if (r.fluidSettings.fluidCycles && !r.fluidOn) {
    if (root) {
      cycleResultsStream->Open("cycle0CHARGE_results.dat");
      if (r.elmerOutput) {
        WriteCycleResultsHeader(CycleRecordCount(r.scheduleSettings.fluidIntervals,
                                                 r.scheduleSettings.fluidStepSizes,
                                                 r.fluidSettings.fluidCycleTime));
      }
    }
    ResetCycleSums();
  }
  if (r.setupSwitches.picSheathModel) {
    if (root) {
      sheathSurfaceStream->Open("sheathSURFACE_results.dat");
      if (r.elmerOutput) {
        // One sheath record is announced per fluid step, so intervals of 10 and 5 give a header
        // count of 15.
        WriteSheathSurfaceHeader(std::accumulate(r.scheduleSettings.fluidIntervals.begin(),
                                                 r.scheduleSettings.fluidIntervals.end(), 0));
      }
    }
    // Starting from 0, the increment before each write numbers the first Elmer record 1.
    sheathRecordCount = 0;
  }
}

void picCharge::CloseResultFiles() {
  if (picFluxStream) picFluxStream->Close();
}

// The root test precedes the mesh read, so other processes never touch the Elmer mesh files.
void WritePicFluxHeader(picCharge& model, int recordCount) {
  if (!IsRoot()) return;
  const ElmerElementLists lists = ReadElmerMeshFiles(*logStream);
  model.picFluxStream->Write(
      PicFluxHeader(sim.nodes, lists, model.environments.size(), recordCount));
}

void picCharge::WritePicFlux() {
  if (!IsRoot()) return;
  ReadNew& r = sim;
  // A report before any particle step has no step to average over.
  const double steps = subStepCount > 0.0 ? subStepCount : 1.0;
  if (r.elmerOutput) fluxRecordCount += 1;
  picFluxStream->Write(
      PicFluxRecord(r.nodes, fluxTally, steps, r.elmerOutput, fluxRecordCount, r.fem->currentTime));
}

void picCharge::WriteCycleResultsHeader(int recordCount) {
  if (!IsRoot()) return;
  const ElmerElementLists lists = ReadElmerMeshFiles(*logStream);
  cycleResultsStream->Write(CycleHeader(sim.nodes, lists, environments.size(), recordCount));
}

// Passes the sums and their sample count to the formatter and does not clear them; the next
// averaging period needs a separate reset.
void picCharge::WriteCycleResults() {
  if (!IsRoot()) return;
  ReadNew& r = sim;
  if (r.elmerOutput) cycleRecordCount += 1;
  const CycleSums sums{cycleSamples, cyclePotentialSum, cycleDensitySum, cycleTemperatureSum};
  cycleResultsStream->Write(
      CycleRecord(r.nodes, sums, r.elmerOutput, cycleRecordCount, r.fem->currentTime));
}

void picCharge::WriteSheathSurfaceHeader(int recordCount) {
  if (!IsRoot()) return;
  const ElmerElementLists lists = ReadElmerMeshFiles(*logStream);
  sheathSurfaceStream->Write(SheathHeader(sim.nodes, lists, recordCount));
}

void WriteSheathSurfaceResults() {
  ReadNew& r = sim;
  if (r.outputDeckSettings.minimalFileWriting || !IsRoot() || !r.pic) return;
  picCharge& pic = *r.pic;
  const std::size_t nodes = r.nodes.size();
  // One flag per node, all 0 when the sheath model is off. Out-of-range indices are skipped and
  // repeats are harmless: with 5 nodes, the list 1, 3, 3, -1 gives 0 1 0 1 0.
  std::vector<char> onSheath(nodes, 0);
  if (r.setupSwitches.picSheathModel) {
    for (const int node : r.picArrays.sheathNodes) {
      if (node >= 0 && static_cast<std::size_t>(node) < nodes) {
        onSheath[static_cast<std::size_t>(node)] = 1;
      }
    }
  }
  SheathNodeValues values;
  values.plasmaPotential = r.picArrays.sheathNodePotential;
  for (std::size_t c = 0; c < 6; ++c) values.momentum[c] = r.picArrays.sheathNodeMomentum[c];
  values.debyeLength = r.picArrays.sheathNodeDebyeLength;
  values.bulkPotential = r.picArrays.sheathNodeEdgePotential;
  values.edgeVelocity = r.picArrays.sheathNodeEdgeVelocity;
  values.radius = r.picArrays.sheathNodeProbeDistance;
  // Plain output leaves the counter unchanged.
  if (r.elmerOutput) pic.sheathRecordCount += 1;
  pic.sheathSurfaceStream->Write(SheathRecord(r.nodes, values, onSheath, r.elmerOutput,
                                              pic.sheathRecordCount, r.fem->currentTime));
}
