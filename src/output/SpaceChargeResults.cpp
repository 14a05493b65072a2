/*
 * Gathers the space-charge values of one output step into named columns and writes them as
 * ElmerPost text, as a node table or as HDF5 rows. All three public writers build their columns
 * through one helper, so column order and the zero fill for short input are the same in every
 * format. The ElmerPost choice is tested before any HDF5 call, and that path is shared by the
 * three. The caller's state object carries the first-call flags between steps: the first record
 * creates the header or the datasets, and later ones only append.
 */
#include "output/SpaceChargeResults.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "output/ElmerPost.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"

namespace {

const std::string group = "/spaceCHARGE_results";

// Reading past the end gives 0, so a density array that is short or empty still fills a whole
// column.
double At(std::span<const double> v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

// One column of the record: its text head, ElmerPost name, dataset name and node values.
struct Column {
  std::string head;
  std::string elmerName;
  std::string dataset;
  std::vector<double> values;  // over the nodes `pick` selects
};

// The order is fixed: wake factors by environment, then Barometric, then Nonlinear. Header names
// and row values both follow it. With two environments and only the nonlinear model on, the
// columns are SpaceCharge1, SpaceCharge2 and Nonlinear; numbering starts at 1 although the rows
// are indexed from 0.
template <typename Pick>
std::vector<Column> Columns(const SpaceChargeRecordView& record, std::size_t n, Pick pick) {
  std::vector<Column> columns;
  // Copies n values, with entry i taken from source index pick(i). The identity gives all nodes; a
  // local list {4, 7} gives a column of two values, source[4] and source[7].
  const auto take = [&](std::span<const double> source) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = At(source, pick(i));
    return values;
  };
  for (std::size_t k = 0; k < record.wakeFactors.size(); ++k) {
    const std::string number = std::to_string(k + 1);
    columns.push_back({"SpaceCharge" + number, "scalar: SC" + number,
                       group + "/SpaceCharge" + number, take(record.wakeFactors[k])});
  }
  if (record.barometricOn) {
    columns.push_back(
        {"Barometric", "scalar: Barometric", group + "/Barometric", take(record.barometric)});
  }
  // The dataset is "NonLinear"; the text head and the ElmerPost name keep "Nonlinear".
  if (record.nonlinearOn) {
    columns.push_back(
        {"Nonlinear", "scalar: Nonlinear", group + "/NonLinear", take(record.nonlinear)});
  }
  return columns;
}

std::vector<Column> AllNodeColumns(const MeshView& mesh, const SpaceChargeRecordView& record) {
  return Columns(record, mesh.nodes.size(), [](std::size_t i) { return i; });
}

void WriteElmerRecord(int nTimesteps, const MeshView& mesh, const SpaceChargeRecordView& record,
                      const OutputState& output, SpaceChargeOutputState& state, ResultStream& text,
                      std::ostream& log) {
  const std::vector<Column> columns = AllNodeColumns(mesh, record);
  std::string out;
  // The flag is shared by all three writers through the state, so switching between them does not
  // repeat the header. Header and first record are collected in one string and reach the stream in
  // a single write.
  if (state.headerPending) {
    state.headerPending = false;
    std::vector<ElmerVariable> variables;
    for (const Column& c : columns) variables.push_back({c.elmerName, valueFieldWidth});
    const ElmerElementLists lists = ReadElmerMeshFiles(log);
    AppendElmerHeader(out, mesh.nodes, lists, static_cast<int>(columns.size()), nTimesteps,
                      variables);
  }
  // The counter is only read here, never advanced, so the number written depends on where the
  // caller places this call relative to whatever advances it.
  AppendElmerRecordLine(out, output.femRecordCounter, record.recordTime);
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    for (const Column& c : columns) {
      AppendScientificField(out, c.values[i], valueDigits, valueFieldWidth);
    }
    out += '\n';
  }
  text.Write(out);
}

void WriteTable(const MeshView& mesh, const SpaceChargeRecordView& record, ResultStream& text) {
  const std::vector<Column> columns = AllNodeColumns(mesh, record);
  std::vector<std::string_view> heads;
  for (const Column& c : columns) heads.push_back(c.head);
  std::string out;
  AppendNodeTableHead(out, record.recordTime, 12, heads, valueFieldWidth);
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    AppendNodeLineStart(out, static_cast<int>(i), mesh.nodes[i]);
    for (const Column& c : columns) {
      AppendScientificField(out, c.values[i], valueDigits, valueFieldWidth);
    }
    out += '\n';
  }
  text.Write(out);
}

}  // namespace

void WriteSpaceChargeResults(int nTimesteps, const MeshView& mesh,
                             const SpaceChargeRecordView& record, const OutputSettings& settings,
                             const OutputState& output, SpaceChargeOutputState& state,
                             ResultStream& text, std::ostream& log) {
  // Other processes return before touching the state, so their first-record flags stay set.
  if (!settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WriteElmerRecord(nTimesteps, mesh, record, output, state, text, log);
  } else {
    WriteTable(mesh, record, text);
  }
}

void WriteSpaceChargeResultsH5(int nTimesteps, const MeshView& mesh,
                               const SpaceChargeRecordView& record, const OutputSettings& settings,
                               const OutputState& output, SpaceChargeOutputState& state,
                               ResultStream& text, std::ostream& log) {
  if (!settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WriteElmerRecord(nTimesteps, mesh, record, output, state, text, log);
    return;
  }
  const int n = static_cast<int>(mesh.nodes.size());
  // Read once before the loop and cleared after it, so every column of a record takes the same
  // branch.
  const bool first = state.h5FirstRecord;
  // Held until the function returns, so the group creation and the rows of all columns fall within
  // its lifetime.
  const H5Record whole(SharedH5File(settings.hdf5Deflate));
  if (first) CreateResultGroupH5(SharedH5File(settings.hdf5Deflate), group, 1);
  // Datasets are created only with the first record, so the set of columns and the node count must
  // stay the same for the rest of the run.
  for (const Column& c : AllNodeColumns(mesh, record)) {
    if (first) {
      CreateDoubleDatasetH5(settings.hdf5Deflate, c.dataset, n, c.values);
    } else {
      AppendDoubleRowH5(settings.hdf5Deflate, c.dataset, n, c.values);
    }
  }
  state.h5FirstRecord = false;
}

void WriteSpaceChargeResultsProcessH5(int nTimesteps, const MeshView& mesh,
                                      const SpaceChargeRecordView& record,
                                      const OutputSettings& settings, const OutputState& output,
                                      SpaceChargeOutputState& state, ResultStream& text,
                                      std::ostream& log) {
  // Only the root turns to ElmerPost text here; with elmerOutput on, the other processes carry on
  // and still write their own HDF5 files.
  if (settings.IsRoot() && settings.elmerOutput) {
    WriteElmerRecord(nTimesteps, mesh, record, output, state, text, log);
    return;
  }
  const std::vector<int>& local = output.processLocalToGlobal;
  const int n = static_cast<int>(local.size());
  const H5ResultFile file = ProcessH5File(settings.worldRank, settings.hdf5Deflate);
  const bool first = state.processH5FirstRecord;
  const H5Record whole(file);
  if (first) CreateResultGroupH5(file, group, -1);
  // Row i of this process's dataset is the node local[i] of the global arrays. A negative entry
  // would become a huge index, which the bounds check turns into 0.
  const auto pick = [&local](std::size_t i) { return static_cast<std::size_t>(local[i]); };
  for (const Column& c : Columns(record, local.size(), pick)) {
    if (first) {
      CreateDoubleDatasetProcessH5(settings.worldRank, settings.hdf5Deflate, c.dataset, n,
                                   c.values);
    } else {
      AppendDoubleRowProcessH5(settings.worldRank, settings.hdf5Deflate, c.dataset, n, c.values);
    }
  }
  // Comes after the last column, so the flush covers the complete record, and before the flag that
  // makes later calls append.
  FlushResultFileH5(file);
  state.processH5FirstRecord = false;
}
