#include "run/ResultFiles.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/OutputFormat.h"
#include "core/OutputViews.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "fem/femCharge.h"
#include "output/FemResults.h"
#include "output/H5Datasets.h"
#include "output/PicResults.h"
#include "output/PreResults.h"
#include "output/SolutionWriter.h"
#include "output/SpaceChargeResults.h"
#include "run/OutputAdapter.h"
#include "run/Setup.h"

namespace resultFiles {

ResultStreams& streams() {
  static ResultStreams s;
  return s;
}

namespace {

// The record streams exist unless the shared HDF5 file takes the root's records; with ElmerPost
// output the root's records go to text whatever the HDF5 settings say.
bool TextRecords(const ReadNew& r) { return !r.setupSwitches.hdf5Output || r.elmerOutput; }

FemOutputTargets FemTargets() {
  ResultStreams& s = streams();
  return {&s.fem, &s.rad, &s.integrals, logStream, solutionWriter.get()};
}

// Whether this process writes the field record: every compute process into its own file with
// per-process HDF5 files, the root alone otherwise.
bool WritesFieldRecord(const OutputSettings& settings) {
  if (SelectWriter(settings) == WriterKind::processH5) return computeComm != MPI_COMM_NULL;
  return settings.IsRoot();
}

// A record holding a value that is not finite would pass for a solution: it is not written, and the
// run stops with the quantity, node and time named.
bool RecordIsFinite(const FemRecordView& record) {
  const std::pair<const char*, std::span<const double>> quantities[] = {
      {"Potential", record.potential},   {"Ex", record.eField[0]},
      {"Ey", record.eField[1]},          {"Ez", record.eField[2]},
      {"ChargeDens", record.divergence}, {"permittivity", record.nodePermittivity},
      {"Sigma", record.nodeConductivity}};
  for (const auto& [name, values] : quantities) {
    const auto bad =
        std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
    if (bad == values.end()) continue;
    std::ostringstream message;
    message << "The field record at time " << record.recordTime << " s holds " << *bad << " ("
            << name << " at node " << bad - values.begin() + 1
            << "), a value that is not finite; the record is not written and the run stops";
    NoteRunFailure(message.str(), FailureScope::local);
    return false;
  }
  return true;
}

void WriteFemRecord(ReadNew& r, const OutputSettings& settings) {
  if (!r.fem) return;
  if (!RecordIsFinite(FemRecordViewOf(r))) return;
  if (settings.IsRoot() && !settings.minimalFileWriting && !settings.fieldsOff)
    PrepareBoundaryIntegrals(r);
  PrepareTransportColumn(r);
  const MeshView mesh = MeshViewOf(r);
  const FemRecordView record = FemRecordViewOf(r);
  FemOutputTargets targets = FemTargets();
  switch (SelectWriter(settings)) {
    case WriterKind::processH5:
      WriteFemResultsProcessH5(mesh, record, settings, r.outputState, targets);
      break;
    case WriterKind::sharedH5:
      WriteFemResultsH5(mesh, record, settings, r.outputState, targets);
      break;
    case WriterKind::text:
      WriteFemResults(mesh, record, settings, r.outputState, targets);
      break;
  }
}

// The wake factors and the current densities of the space-charge models, stamped like the
// field-solver record.
SpaceChargeRecordView SpaceChargeRecordViewOf(const ReadNew& r) {
  SpaceChargeRecordView v;
  v.recordTime = r.fluidSettings.coupledFluidCycles ? r.fem->resultTime : r.fem->currentTime;
  v.wakeFactors = r.wakeDensityFactor;
  v.barometricOn = r.femSettings.picBarometric;
  v.nonlinearOn = r.femSettings.picNonlinear;
  v.barometric = r.fem->barometricChargeDensity[0];
  v.nonlinear = r.fem->nonlinearChargeDensity[0];
  return v;
}

void WriteSpaceChargeRecord(ReadNew& r, const OutputSettings& settings) {
  if (!r.fem) return;
  static SpaceChargeOutputState state;
  const MeshView mesh = MeshViewOf(r);
  const SpaceChargeRecordView record = SpaceChargeRecordViewOf(r);
  ResultStream& text = streams().space;
  std::ostream& log = *logStream;
  const int count = outputRecordCount;
  switch (SelectWriter(settings)) {
    case WriterKind::processH5:
      WriteSpaceChargeResultsProcessH5(count, mesh, record, settings, r.outputState, state, text,
                                       log);
      break;
    case WriterKind::sharedH5:
      WriteSpaceChargeResultsH5(count, mesh, record, settings, r.outputState, state, text, log);
      break;
    case WriterKind::text:
      WriteSpaceChargeResults(count, mesh, record, settings, r.outputState, state, text, log);
      break;
  }
}

// The node fluence by direction group, energy bin and node: the transport's charge groups are the
// direction groups. A group the transport did not tally, or one whose bins are not one value per
// node, holds no bins.
GroupedFluence GroupedFluenceOf(const ReadNew& r) {
  constexpr std::size_t groups = 3;
  const std::size_t nodes = r.nodes.size();
  GroupedFluence fluence(groups);
  for (std::size_t k = 0; k < groups && k < r.nodeFluence.size(); ++k) {
    const auto& bins = r.nodeFluence[k];
    bool whole = nodes > 0;
    for (const auto& bin : bins) whole = whole && bin.size() == nodes;
    if (whole) fluence[k] = bins;
  }
  return fluence;
}

// The node moments of the particle model at this output step, over all nodes.
PicRecordValues PicRecordValuesOf(const ReadNew& r) {
  PicRecordValues v;
  v.recordTime = r.fluidSettings.coupledFluidCycles ? r.fem->resultTime : r.fem->currentTime;
  const std::size_t nodes = r.nodes.size();
  v.charge.resize(nodes);
  v.rows.resize(r.elementMoments.elementDensity.size());
  for (auto& row : v.rows) {
    for (auto& moment : row) moment.resize(nodes);
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    const int node = static_cast<int>(i);
    v.charge[i] = r.NodeElementAverage(node);
    for (std::size_t j = 0; j < v.rows.size(); ++j) {
      const int row = static_cast<int>(j);
      v.rows[j][0][i] = r.NodeDensity(node, row);
      v.rows[j][1][i] = r.NodeMomentumX(node, row);
      v.rows[j][2][i] = r.NodeMomentumY(node, row);
      v.rows[j][3][i] = r.NodeMomentumZ(node, row);
      v.rows[j][4][i] = r.NodeTemperature(node, row);
    }
  }
  return v;
}

// The three direction groups' records, in group order, after the field-solver record.
void WriteFluxRecords(ReadNew& r, const OutputSettings& settings) {
  static FluxOutputState state;
  const MeshView mesh = MeshViewOf(r);
  const GroupedFluence fluence = GroupedFluenceOf(r);
  const double t = r.fluidSettings.coupledFluidCycles ? r.fem->resultTime : r.fem->currentTime;
  // The three groups make one record of the HDF5 file written (a record opens no file it does not
  // write).
  const H5Record shared(SharedH5File(settings.hdf5Deflate));
  const H5Record own(ProcessH5File(settings.worldRank, settings.hdf5Deflate));
  for (int k = 0; k < 3; ++k) {
    ResultStream& text = streams().flux[static_cast<std::size_t>(k)];
    switch (SelectWriter(settings)) {
      case WriterKind::processH5:
        WriteFluxResultsProcessH5(k, mesh, t, fluence, settings, r.outputState, state, text);
        break;
      case WriterKind::sharedH5:
        WriteFluxResultsH5(k, mesh, t, fluence, settings, r.outputState, state, text);
        break;
      case WriterKind::text:
        WriteFluxResults(k, mesh, t, fluence, settings, r.outputState, text);
        break;
    }
  }
}

}  // namespace

void OpenSolutionWriter() {
  if (worldRank == rootRank && solutionWriter) solutionWriter->Open();
}

void OpenResultFiles(const ReadNew& r) {
  OpenResultStreams(streams(), OutputSettingsOf(r));
  // The field solver's step reports, appended to by the root alone. They are emptied here, with
  // the other result files, once the decks and the mesh have passed their checks: a refused run
  // keeps the reports of the run before.
  if (worldRank != rootRank || !r.fem) return;
  for (const char* name : {"simple_plot_fem.dat", "simple_plot_ex.dat", "simple_plot_ey.dat",
                           "simple_plot_ez.dat", "charge_tracking.dat"}) {
    std::ofstream file(name, std::ios::trunc);
    if (!file) ReportOutputFailure(name, "cannot create the file");
  }
}

void OpenSpaceChargeFile(const ReadNew& r) {
  OpenSpaceChargeStream(streams(), OutputSettingsOf(r));
}

void CloseFemAndRadFiles(const ReadNew& r) {
  if (!TextRecords(r)) return;
  streams().fem.Close();
  streams().rad.Close();
}

void CloseSpaceChargeFile(const ReadNew& r) {
  if (worldRank != rootRank) return;
  if ((r.femSettings.picBarometric || r.femSettings.picNonlinear) && TextRecords(r))
    streams().space.Close();
}

void WriteFemElmerHeader(const ReadNew& r, int recordCount) {
  FemOutputTargets targets = FemTargets();
  ::WriteFemElmerHeader(recordCount, MeshViewOf(r), OutputSettingsOf(r), targets);
}

void WritePicElmerHeader(int recordCount) {
  const ReadNew& r = sim;
  if (worldRank != rootRank) return;
  std::string out;
  AppendPicElmerHeader(out, MeshViewOf(r), r.elementMoments.elementDensity.size(), recordCount,
                       *logStream);
  streams().pic.Write(out);
}

void WriteFluxElmerHeader(int recordCount, int fluxFile) {
  const ReadNew& r = sim;
  if (worldRank != rootRank || fluxFile < 0 || fluxFile >= 3) return;
  const GroupedFluence fluence = GroupedFluenceOf(r);
  const std::size_t bins = static_cast<std::size_t>(fluxFile) < fluence.size()
                               ? fluence[static_cast<std::size_t>(fluxFile)].size()
                               : 0;
  std::string out;
  AppendFluxElmerHeader(out, MeshViewOf(r), bins, recordCount, *logStream);
  streams().flux[static_cast<std::size_t>(fluxFile)].Write(out);
}

void WritePicRecord(ReadNew& r) {
  static PicOutputState state;
  const OutputSettings settings = OutputSettingsOf(r);
  if (settings.minimalFileWriting) return;
  const MeshView mesh = MeshViewOf(r);
  const PicRecordValues record = PicRecordValuesOf(r);
  ResultStream& text = streams().pic;
  switch (SelectWriter(settings)) {
    case WriterKind::processH5:
      WritePicResultsProcessH5(mesh, record, settings, r.outputState, state, text);
      break;
    case WriterKind::sharedH5:
      WritePicResultsH5(mesh, record, settings, r.outputState, state, text);
      break;
    case WriterKind::text:
      WritePicResults(mesh, record, settings, r.outputState, text);
      break;
  }
}

void WritePreResults(ReadNew& r) {
  const OutputSettings settings = OutputSettingsOf(r);
  const MeshView mesh = MeshViewOf(r);
  const NodeField bField = PreResultBField(r);
  std::ostream& log = *logStream;
  switch (SelectWriter(settings)) {
    case WriterKind::processH5:
      BuildLocalNodeNumbering(
          mesh.elements, mesh.processElements, static_cast<int>(mesh.nodes.size()),
          r.outputState.processLocalToGlobal, r.outputState.processGlobalToLocal);
      WritePreResultsProcessH5(mesh, bField, settings, r.outputState, log);
      break;
    case WriterKind::sharedH5:
      if (settings.IsRoot()) WritePreResultsH5(mesh, bField, settings, log);
      break;
    case WriterKind::text:
      if (settings.IsRoot()) ::WritePreResults(mesh, bField, settings, log);
      break;
  }
}

std::function<void(const FieldRecord&)>& recordObserver() {
  static std::function<void(const FieldRecord&)> observer;
  return observer;
}

void WriteFieldRecord(ReadNew& r, const FieldRecord& record) {
  if (const auto& observer = recordObserver()) observer(record);
  const OutputSettings settings = OutputSettingsOf(r);
  if (!WritesFieldRecord(settings)) return;
  WriteFemRecord(r, settings);
  // The discharge iterations write field records only.
  if (record.withSpaceCharge && !record.discharge &&
      (r.femSettings.picBarometric || r.femSettings.picNonlinear)) {
    WriteSpaceChargeRecord(r, settings);
  }
  if (r.transportSettings.particleFlux && r.fem) WriteFluxRecords(r, settings);
}

void WriteFinalFemResults(ReadNew& r) {
  const OutputSettings settings = OutputSettingsOf(r);
  if (!settings.IsRoot() || !r.fem) return;
  ResultStream& fem = streams().fem;
  fem.Open("femCHARGE_results_final.dat");
  r.outputState.femRecordCounter = 0;
  r.outputState.femFirstRecord = true;
  const MeshView mesh = MeshViewOf(r);
  FemOutputTargets targets = FemTargets();
  WriteFemElmerHeaderFromMesh(1, mesh, settings, targets);
  if (!settings.minimalFileWriting && !settings.fieldsOff) PrepareBoundaryIntegrals(r);
  PrepareTransportColumn(r);
  WriteFemResults(mesh, FemRecordViewOf(r), settings, r.outputState, targets);
  fem.Close();
}

}  // namespace resultFiles
