// The fluid result records: fluid<c>CHARGE_results.dat, cycle<c>CHARGE_results.dat and
// chemSURFACE_results.dat as "Simulation Update" tables or in the ElmerPost layout with their
// headers, and the fluid and cycle records of the HDF5 result files.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/OutputDeckSettings.h"
#include "core/OutputViews.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fluid/FluidResultText.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "output/ElmerPost.h"
#include "output/H5Datasets.h"

namespace {

using Q = FluidQuantity;

// Positions in h5FirstRecordFlags, which holds the flux, particle, space-charge, fluid and cycle
// flags, each family's shared-file flag followed by its per-process one.
constexpr std::size_t fluidSharedFlag = 6;
constexpr std::size_t fluidProcessFlag = 7;
constexpr std::size_t cycleSharedFlag = 8;
constexpr std::size_t cycleProcessFlag = 9;

constexpr double perCubicCentimetre = 1e-6;  // [m^3/cm^3]

std::size_t U(int i) { return static_cast<std::size_t>(i); }

bool IsRootProcess() { return worldRank == rootRank; }

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

template <typename T>
const T* Row(const std::vector<T>& rows, std::size_t i) {
  return i < rows.size() ? &rows[i] : nullptr;
}

// The cycle's test hook sees every record it asks for.
void Observe(const char* writer, int component) {
  if (const auto& hook = femFluidSeamHooks().record) hook(writer, component);
}

// The value of one quantity of a record of component c at node i, as the record writes it.
class RecordValues {
public:
  RecordValues(const femFluid& f, const ReadNew& r, FluidRecordKind kind, int component)
      : f(f), r(r), kind(kind), c(U(component)) {}

  double operator()(FluidQuantity q, std::size_t i) const {
    return kind == FluidRecordKind::fluid ? Instant(q, i) : Averaged(q, i);
  }

private:
  double Mass() const { return At(r.fluidSettings.fluidParticleMass, c); }
  double Of(const femFluid::ComponentVectors& v, std::size_t i) const {
    const auto* row = Row(v, c);
    return row ? At(*row, i) : 0.0;
  }
  double Of(const femFluid::ComponentAxes& v, int axis, std::size_t i) const {
    const auto* row = Row(v, c);
    return row ? At((*row)[U(axis)], i) : 0.0;
  }
  double Instant(FluidQuantity q, std::size_t i) const {
    switch (q) {
      case Q::temperature:
        return Of(f.temperature, i);
      case Q::density:
        return Of(f.massDensity, i);
      case Q::massRate:
        return (Of(f.massSource, i) * perCubicCentimetre) / Mass();
      case Q::heatRate:
        return Of(f.heatSource, i);
      case Q::chargeDensity:
        return Of(r.fluidHandOver.speciesChargeDensity, i);
      case Q::vx:
        return Of(f.velocity, 0, i);
      case Q::vy:
        return Of(f.velocity, 1, i);
      case Q::vz:
        return Of(f.velocity, 2, i);
      default:
        return 0.0;
    }
  }
  // Sums over the window divided by its sample count; an empty window gives zeros.
  double Mean(double sum) const { return f.averageCount > 0.0 ? sum / f.averageCount : 0.0; }
  double Averaged(FluidQuantity q, std::size_t i) const {
    switch (q) {
      case Q::temperature:
        return Mean(Of(f.temperatureSum, i));
      case Q::density:
        return Mean(Of(f.densitySum, i));
      case Q::massRate:
        return (Mean(Of(f.massSourceSum, i)) * perCubicCentimetre) / Mass();
      case Q::heatRate:
        return Mean(Of(f.heatSourceSum, i));
      case Q::vx:
        return Mean(Of(f.velocitySum, 0, i));
      case Q::vy:
        return Mean(Of(f.velocitySum, 1, i));
      case Q::vz:
        return Mean(Of(f.velocitySum, 2, i));
      case Q::potential:
        return Mean(At(f.potentialSum, i));
      case Q::electronDensity:
        return Mean(At(f.electronDensitySum, i));
      case Q::electronTemperature:
        return Mean(At(f.electronTemperatureSum, i));
      default:
        return 0.0;
    }
  }

  const femFluid& f;
  const ReadNew& r;
  FluidRecordKind kind;
  std::size_t c;
};

// One node vector per quantity, at the given nodes (every node when `nodes` is null).
std::vector<std::vector<double>> Gather(const RecordValues& values,
                                        const std::vector<FluidQuantity>& quantities,
                                        std::size_t nodeCount, const std::vector<int>* nodes) {
  const std::size_t n = nodes ? nodes->size() : nodeCount;
  std::vector<std::vector<double>> columns(quantities.size(), std::vector<double>(n));
  for (std::size_t k = 0; k < quantities.size(); ++k) {
    for (std::size_t j = 0; j < n; ++j)
      columns[k][j] = values(quantities[k], nodes ? U((*nodes)[j]) : j);
  }
  return columns;
}

std::vector<std::string> Labels(const std::vector<FluidQuantity>& quantities) {
  std::vector<std::string> labels;
  for (const FluidQuantity q : quantities) labels.emplace_back(FluidQuantityName(q));
  return labels;
}

ResultStream* StreamOf(std::vector<ResultStream>& streams, int component) {
  return component >= 0 && U(component) < streams.size() ? &streams[U(component)] : nullptr;
}

// A fluid or cycle record in the layout of the run, on the root.
void WriteTextRecord(femFluid& f, FluidRecordKind kind, int component) {
  ReadNew& r = sim;
  if (!IsRootProcess()) return;
  const bool fluid = kind == FluidRecordKind::fluid;
  int& counter = fluid ? r.fluidHandOver.fluidRecordCounter : r.fluidHandOver.cycleRecordCounter;
  // Every component of one output step carries the number of that step.
  if (r.elmerOutput && component == 0) ++counter;
  ResultStream* stream = StreamOf(
      fluid ? r.fluidHandOver.fluidResultStreams : r.fluidHandOver.cycleResultStreams, component);
  if (stream == nullptr) return;
  const RecordValues values(f, r, kind, component);
  const FluidLayout layout = r.elmerOutput ? FluidLayout::elmer : FluidLayout::table;
  const auto quantities = FluidRecordQuantities(kind, layout, component, f.chargedComponents);
  const auto columns = Gather(values, quantities, r.nodes.size(), nullptr);
  if (r.elmerOutput) {
    WriteFluidElmerRecord(*stream, counter, f.fluidTime, r.nodes.size(), columns);
  } else {
    WriteFluidTableRecord(*stream, f.fluidTime, Labels(quantities), r.nodes, columns);
  }
}

void WriteHeader(ResultStream* stream, int dofs, int recordCount,
                 const std::vector<ElmerVariable>& declarations) {
  if (!IsRootProcess() || stream == nullptr) return;
  const ElmerElementLists lists = ReadElmerMeshFiles(*logStream);
  std::string text;
  AppendElmerHeader(text, sim.nodes, lists, dofs, recordCount, declarations);
  stream->Write(text);
}

std::string GroupPath(FluidRecordKind kind, int component) {
  return (kind == FluidRecordKind::fluid ? "/fluidCHARGE_results/Fluid"
                                         : "/cycleCHARGE_results/Cycle") +
         std::to_string(component);
}

// The node tables of one HDF5 record: created by a first record, one row appended by every later
// one. The shared file's columns are the mesh nodes; a per-process file's are its processNodes.
void WriteNodeTables(const femFluid& f, FluidRecordKind kind, int component, bool perProcess,
                     bool firstRecord) {
  const ReadNew& r = sim;
  const RecordValues values(f, r, kind, component);
  const auto quantities =
      FluidRecordQuantities(kind, FluidLayout::h5, component, f.chargedComponents);
  const std::vector<int>* nodes = perProcess ? &r.outputState.processLocalToGlobal : nullptr;
  const auto columns = Gather(values, quantities, r.nodes.size(), nodes);
  const std::string group = GroupPath(kind, component);
  const H5ResultFile file = perProcess ? ProcessH5File(worldRank, r.outputDeckSettings.hdf5Deflate)
                                       : SharedH5File(r.outputDeckSettings.hdf5Deflate);
  if (firstRecord) CreateResultGroupH5(file, group, -1);
  for (std::size_t k = 0; k < quantities.size(); ++k) {
    const std::string path = group + "/" + std::string(FluidQuantityName(quantities[k]));
    const auto n = static_cast<int>(columns[k].size());
    if (firstRecord) {
      CreateHistoryH5(file, path, n, std::span<const double>(columns[k]));
    } else {
      AppendHistoryRowH5(file, path, n, std::span<const double>(columns[k]));
    }
  }
}

// The fluid record of one component in the HDF5 file: the result group (with its Flag in the
// shared file) at component 0, the node tables, and after the last component's "/Times/FCTime",
// whose length then counts the records every table holds whole.
void WriteFluidH5(femFluid& f, int component, bool perProcess) {
  ReadNew& r = sim;
  bool& first = r.h5FirstRecordFlags[perProcess ? fluidProcessFlag : fluidSharedFlag];
  const H5ResultFile file = perProcess ? ProcessH5File(worldRank, r.outputDeckSettings.hdf5Deflate)
                                       : SharedH5File(r.outputDeckSettings.hdf5Deflate);
  if (component == 0 && first)
    CreateResultGroupH5(file, "/fluidCHARGE_results", perProcess ? -1 : 0);
  WriteNodeTables(f, FluidRecordKind::fluid, component, perProcess, first);
  if (component == f.componentCount - 1) {
    WriteTimeSeriesH5(file, "/Times/FCTime", f.fluidTime, first);
    first = false;
  }
}

// The cycle record of one component: "/cycleCHARGE_results" whenever it is missing (with its Flag
// in the shared file at the first record), then the node tables; a per-process file is flushed
// after the record, so that a reader following it sees the whole record.
void WriteCycleH5(femFluid& f, int component, bool perProcess) {
  ReadNew& r = sim;
  bool& first = r.h5FirstRecordFlags[perProcess ? cycleProcessFlag : cycleSharedFlag];
  const H5ResultFile file = perProcess ? ProcessH5File(worldRank, r.outputDeckSettings.hdf5Deflate)
                                       : SharedH5File(r.outputDeckSettings.hdf5Deflate);
  const bool flag = first && component == 0 && !perProcess;
  CreateResultGroupH5(file, "/cycleCHARGE_results", flag ? 0 : -1);
  WriteNodeTables(f, FluidRecordKind::cycle, component, perProcess, first);
  if (perProcess) FlushResultFileH5(file);
  if (component == f.componentCount - 1) first = false;
}

}  // namespace

void femFluid::WriteFluidElmerHeader(int component, int recordCount) {
  WriteHeader(StreamOf(sim.fluidHandOver.fluidResultStreams, component),
              FluidElmerDofs(FluidRecordKind::fluid, component, chargedComponents), recordCount,
              FluidElmerDeclarations(FluidRecordKind::fluid, component, chargedComponents));
}

void femFluid::WriteCycleElmerHeader(int component, int recordCount) {
  WriteHeader(StreamOf(sim.fluidHandOver.cycleResultStreams, component),
              FluidElmerDofs(FluidRecordKind::cycle, component, chargedComponents), recordCount,
              FluidElmerDeclarations(FluidRecordKind::cycle, component, chargedComponents));
}

void WriteDepositionElmerHeader(int recordCount) {
  const int count = static_cast<int>(sim.fluidHandOver.depositionValues.size());
  WriteHeader(&sim.fluidHandOver.depositionResultStream, count, recordCount,
              DepositionElmerDeclarations(count));
}

void femFluid::WriteFluidResults(int component) {
  Observe("WriteFluidResults", component);
  WriteTextRecord(*this, FluidRecordKind::fluid, component);
}

void femFluid::WriteCycleResults(int component) {
  Observe("WriteCycleResults", component);
  WriteTextRecord(*this, FluidRecordKind::cycle, component);
}

void femFluid::WriteDepositionResults() {
  Observe("WriteDepositionResults", -1);
  ReadNew& r = sim;
  if (!IsRootProcess()) return;
  const std::vector<std::vector<double>>& columns = r.fluidHandOver.depositionValues;
  if (r.elmerOutput) {
    WriteFluidElmerRecord(r.fluidHandOver.depositionResultStream,
                          r.fluidHandOver.fluidRecordCounter, fluidTime, r.nodes.size(), columns);
    return;
  }
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < columns.size(); ++k)
    labels.push_back("deposition" + std::to_string(k));
  WriteFluidTableRecord(r.fluidHandOver.depositionResultStream, fluidTime, labels, r.nodes,
                        columns);
}

void femFluid::WriteFluidResultsH5(int component) {
  Observe("WriteFluidResultsH5", component);
  if (!IsRootProcess()) return;
  if (sim.elmerOutput) {
    WriteTextRecord(*this, FluidRecordKind::fluid, component);
    return;
  }
  WriteFluidH5(*this, component, false);
}

void femFluid::WriteFluidResultsProcessH5(int component) {
  Observe("WriteFluidResultsProcessH5", component);
  if (sim.elmerOutput && IsRootProcess()) {
    WriteTextRecord(*this, FluidRecordKind::fluid, component);
    return;
  }
  WriteFluidH5(*this, component, true);
}

void femFluid::WriteCycleResultsH5(int component) {
  Observe("WriteCycleResultsH5", component);
  if (!IsRootProcess()) return;
  if (sim.elmerOutput) {
    WriteTextRecord(*this, FluidRecordKind::cycle, component);
    return;
  }
  WriteCycleH5(*this, component, false);
}

void femFluid::WriteCycleResultsProcessH5(int component) {
  Observe("WriteCycleResultsProcessH5", component);
  if (sim.elmerOutput && IsRootProcess()) {
    WriteTextRecord(*this, FluidRecordKind::cycle, component);
    return;
  }
  WriteCycleH5(*this, component, true);
}
