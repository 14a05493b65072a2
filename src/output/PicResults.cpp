/*
 * Writes node moments and grouped fluence as a text table, an ElmerPost record or one row per HDF5
 * dataset. The text routes build a whole record in one string and write it once. The HDF5 routes
 * create groups and datasets at the first record and append rows afterwards, steered by switches
 * in the state objects, which the caller must keep from step to step. The flux writers expect k =
 * 0, 1, 2 in that order within a step: group 0 creates the parent group and group 2 clears the
 * switch.
 */
#include "output/PicResults.h"

#include <string>
#include <string_view>

#include "output/ElmerPost.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"

namespace {

const std::string picGroup = "/picCHARGE_results";
const std::string fluxGroup = "/fluxCHARGE_results";
constexpr std::array<std::string_view, 5> momentNames = {"Density", "px", "py", "pz", "Temp"};
constexpr int picHeadWidth = 18;
constexpr int fluxGroups = 3;

// An entry beyond the end reads as zero, so a short or empty input still fills its column and
// keeps every row at full length. With three values, index 3 gives 0.0.
double At(std::span<const double> v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

void AppendValue(std::string& out, double v) {
  AppendScientificField(out, v, valueDigits, valueFieldWidth);
}

// Charge, then per row its five moments: the order of a record line and of the header.
void AppendPicNodeValues(std::string& out, const PicRecordValues& record, std::size_t i) {
  // A record with two rows gives 1 + 2 x 5 = 11 values per node. AppendPicElmerHeader and
  // WritePicTable list their names in this same order, so a change here must be made there too.
  AppendValue(out, At(record.charge, i));
  for (const auto& row : record.rows) {
    for (const std::vector<double>& moment : row) AppendValue(out, At(moment, i));
  }
}

void WritePicElmerRecord(const MeshView& mesh, const PicRecordValues& record, OutputState& output,
                         ResultStream& text) {
  // Advanced before the record line is built, so the line carries the new number: a counter at 4
  // writes record 5.
  output.picRecordCounter += 1;
  std::string out;
  AppendElmerRecordLine(out, output.picRecordCounter, record.recordTime);
  // The lines carry no node index; a node is known only by its position, so none may be left out
  // or reordered.
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    AppendPicNodeValues(out, record, i);
    out += '\n';
  }
  text.Write(out);
}

void WritePicTable(const MeshView& mesh, const PicRecordValues& record, ResultStream& text) {
  std::vector<std::string> heads{"Charge"};
  for (std::size_t j = 0; j < record.rows.size(); ++j) {
    // The row number is the suffix of each name: row 1 gives Density1, px1, py1, pz1 and Temp1.
    for (std::string_view name : momentNames)
      heads.push_back(std::string(name) + std::to_string(j));
  }
  // The columns are views into the strings of heads, so heads must be complete before this line
  // and outlive the call below.
  const std::vector<std::string_view> columns(heads.begin(), heads.end());
  std::string out;
  AppendNodeTableHead(out, record.recordTime, 9, columns, picHeadWidth);
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    AppendNodeLineStart(out, static_cast<int>(i), mesh.nodes[i]);
    AppendPicNodeValues(out, record, i);
    out += '\n';
  }
  text.Write(out);
}

// The datasets of one record, in writing order: per row its five moments, and after row 0's the
// charge. `pick(i)` is the node of entry i.
template <typename Write, typename Pick>
void ForEachPicDataset(const PicRecordValues& record, std::size_t n, Pick pick, Write write) {
  // Gathers one dataset row of exactly n entries, the length the dataset operations demand. The
  // caller's pick decides which node fills entry i: the node itself for the shared file, a
  // local-to-global lookup for a process file.
  const auto take = [&](std::span<const double> source) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = At(source, pick(i));
    return values;
  };
  for (std::size_t j = 0; j < record.rows.size(); ++j) {
    for (std::size_t m = 0; m < momentNames.size(); ++m) {
      write(picGroup + "/" + std::string(momentNames[m]) + std::to_string(j),
            take(record.rows[j][m]));
    }
    // The charge belongs to no moment row, so it is written once, with row 0. Two rows give 5 + 1
    // + 5 = 11 datasets.
    if (j == 0) write(picGroup + "/Charge", take(record.charge));
  }
}

// Groups count from one in the path and bins from zero: k = 1, j = 3 gives
// /fluxCHARGE_results/FluxCharge2/EBin3.
std::string FluxDataset(int k, std::size_t j) {
  return fluxGroup + "/FluxCharge" + std::to_string(k + 1) + "/EBin" + std::to_string(j);
}

// A group the fluence does not hold yields an empty list of bins, so the writers loop over nothing
// instead of reading out of range. The list is static because a reference to it is returned.
const std::vector<std::vector<double>>& Bins(const GroupedFluence& fluence, int k) {
  static const std::vector<std::vector<double>> none;
  return k >= 0 && static_cast<std::size_t>(k) < fluence.size()
             ? fluence[static_cast<std::size_t>(k)]
             : none;
}

void WriteFluxElmerRecord(int k, const MeshView& mesh, double recordTime,
                          const GroupedFluence& fluence, const OutputState& output,
                          ResultStream& text) {
  const auto& bins = Bins(fluence, k);
  std::string out;
  // The counter is only read here. Raising it per group would give the three flux files of one
  // step different record numbers.
  AppendElmerRecordLine(out, output.femRecordCounter, recordTime);
  for (std::size_t g = 0; g < mesh.nodes.size(); ++g) {
    for (const std::vector<double>& bin : bins) AppendValue(out, At(bin, g));
    out += '\n';
  }
  text.Write(out);
}

}  // namespace

void AppendPicElmerHeader(std::string& out, const MeshView& mesh, std::size_t rows, int nTimesteps,
                          std::ostream& log) {
  // The header announces 1 + 5 x rows variables, 11 for two rows, which must equal the number of
  // values on each line of WritePicElmerRecord.
  std::vector<ElmerVariable> variables{{"scalar: Charge", picHeadWidth}};
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::string_view name : momentNames) {
      variables.push_back({"scalar: " + std::string(name) + std::to_string(j), picHeadWidth});
    }
  }
  const ElmerElementLists lists = ReadElmerMeshFiles(log);
  AppendElmerHeader(out, mesh.nodes, lists, static_cast<int>(variables.size()), nTimesteps,
                    variables);
}

void WritePicResults(const MeshView& mesh, const PicRecordValues& record,
                     const OutputSettings& settings, OutputState& output, ResultStream& text) {
  if (settings.minimalFileWriting || !settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WritePicElmerRecord(mesh, record, output, text);
  } else {
    WritePicTable(mesh, record, text);
  }
}

void WritePicResultsH5(const MeshView& mesh, const PicRecordValues& record,
                       const OutputSettings& settings, OutputState& output, PicOutputState& state,
                       ResultStream& text) {
  if (settings.minimalFileWriting || !settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WritePicElmerRecord(mesh, record, output, text);
    return;
  }
  const int n = static_cast<int>(mesh.nodes.size());
  const bool first = state.h5FirstRecord;
  // Must be a named object that lives to the end of the function: all dataset writes below then
  // share one opening and reach the file together. A temporary would end at once and leave each
  // write on its own.
  const H5Record whole(SharedH5File(settings.hdf5Deflate));
  // The group has to exist before the datasets, whose paths lie inside it, are created.
  if (first) CreateResultGroupH5(SharedH5File(settings.hdf5Deflate), picGroup, 1);
  ForEachPicDataset(
      record, mesh.nodes.size(), [](std::size_t i) { return i; },
      [&](const std::string& name, const std::vector<double>& values) {
        if (first) {
          CreateDoubleDatasetH5(settings.hdf5Deflate, name, n, values);
        } else {
          AppendDoubleRowH5(settings.hdf5Deflate, name, n, values);
        }
      });
  // Cleared only after the whole record, since every dataset of the first record must be created,
  // not appended to.
  state.h5FirstRecord = false;
}

void WritePicResultsProcessH5(const MeshView& mesh, const PicRecordValues& record,
                              const OutputSettings& settings, OutputState& output,
                              PicOutputState& state, ResultStream& text) {
  if (settings.minimalFileWriting) return;
  // Only the root leaves here, its record having gone to text; the other processes go on to write
  // their own HDF5 files.
  if (settings.IsRoot() && settings.elmerOutput) {
    WritePicElmerRecord(mesh, record, output, text);
    return;
  }
  // Entry i of each row belongs to node local[i]. With local = {7, 2, 9} a row has three entries,
  // holding the values of nodes 7, 2 and 9 in that order.
  const std::vector<int>& local = output.processLocalToGlobal;
  const int n = static_cast<int>(local.size());
  const H5ResultFile file = ProcessH5File(settings.worldRank, settings.hdf5Deflate);
  const bool first = state.processH5FirstRecord;
  const H5Record whole(file);
  // The flag of -1 creates the group without a Flag dataset, unlike the shared file, where it is
  // written as 1.
  if (first) CreateResultGroupH5(file, picGroup, -1);
  ForEachPicDataset(
      record, local.size(), [&local](std::size_t i) { return static_cast<std::size_t>(local[i]); },
      [&](const std::string& name, const std::vector<double>& values) {
        if (first) {
          CreateDoubleDatasetProcessH5(settings.worldRank, settings.hdf5Deflate, name, n, values);
        } else {
          AppendDoubleRowProcessH5(settings.worldRank, settings.hdf5Deflate, name, n, values);
        }
      });
  // Called while the record is still open, so the flush works on the record's own opening; the
  // close follows when the record object is destroyed.
  FlushResultFileH5(file);
  state.processH5FirstRecord = false;
}

void AppendFluxElmerHeader(std::string& out, const MeshView& mesh, std::size_t bins, int nTimesteps,
                           std::ostream& log) {
  std::vector<ElmerVariable> variables;
  // One variable per bin in bin order, matching the values WriteFluxElmerRecord puts on a line;
  // with four bins the names run from EBin0 to EBin3.
  for (std::size_t j = 0; j < bins; ++j) {
    variables.push_back({"scalar: EBin" + std::to_string(j), valueFieldWidth});
  }
  const ElmerElementLists lists = ReadElmerMeshFiles(log);
  AppendElmerHeader(out, mesh.nodes, lists, static_cast<int>(bins), nTimesteps, variables);
}

void WriteFluxResults(int k, const MeshView& mesh, double recordTime, const GroupedFluence& fluence,
                      const OutputSettings& settings, const OutputState& output,
                      ResultStream& text) {
  if (!settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WriteFluxElmerRecord(k, mesh, recordTime, fluence, output, text);
    return;
  }
  const auto& bins = Bins(fluence, k);
  std::vector<std::string> heads;
  for (std::size_t j = 0; j < bins.size(); ++j) heads.push_back("EBin" + std::to_string(j));
  const std::vector<std::string_view> columns(heads.begin(), heads.end());
  std::string out;
  AppendNodeTableHead(out, recordTime, 9, columns, valueFieldWidth);
  for (std::size_t g = 0; g < mesh.nodes.size(); ++g) {
    AppendNodeLineStart(out, static_cast<int>(g), mesh.nodes[g]);
    for (const std::vector<double>& bin : bins) AppendValue(out, At(bin, g));
    out += '\n';
  }
  text.Write(out);
}

void WriteFluxResultsH5(int k, const MeshView& mesh, double recordTime,
                        const GroupedFluence& fluence, const OutputSettings& settings,
                        const OutputState& output, FluxOutputState& state, ResultStream& text) {
  if (!settings.IsRoot()) return;
  if (settings.elmerOutput) {
    WriteFluxElmerRecord(k, mesh, recordTime, fluence, output, text);
    return;
  }
  // Stays true for all three groups of the first step, because each group has datasets of its own
  // to create.
  const bool first = state.h5FirstRecord;
  const H5ResultFile file = SharedH5File(settings.hdf5Deflate);
  if (first) {
    // The parent group is made once, by group 0, and must precede the FluxCharge subgroups created
    // inside it.
    if (k == 0) CreateResultGroupH5(file, fluxGroup, 0);
    CreateResultGroupH5(file, fluxGroup + "/FluxCharge" + std::to_string(k + 1), -1);
  }
  const int n = static_cast<int>(mesh.nodes.size());
  const auto& bins = Bins(fluence, k);
  for (std::size_t j = 0; j < bins.size(); ++j) {
    // Copied into a row of exactly one value per node, so a bin with too few entries is filled up
    // with zeros and its length still agrees with n.
    std::vector<double> values(mesh.nodes.size());
    for (std::size_t g = 0; g < values.size(); ++g) values[g] = At(bins[j], g);
    if (first) {
      CreateDoubleDatasetH5(settings.hdf5Deflate, FluxDataset(k, j), n, values);
    } else {
      AppendDoubleRowH5(settings.hdf5Deflate, FluxDataset(k, j), n, values);
    }
  }
  // Clearing this after group 0 would send groups 1 and 2 to the append branch while their
  // datasets do not exist yet.
  if (k == fluxGroups - 1) state.h5FirstRecord = false;
}

void WriteFluxResultsProcessH5(int k, const MeshView& mesh, double recordTime,
                               const GroupedFluence& fluence, const OutputSettings& settings,
                               const OutputState& output, FluxOutputState& state,
                               ResultStream& text) {
  // As in the moment writer, the other processes do not return with the root. The record time is
  // used only in this text record; the HDF5 rows below do not carry it.
  if (settings.IsRoot() && settings.elmerOutput) {
    WriteFluxElmerRecord(k, mesh, recordTime, fluence, output, text);
    return;
  }
  const bool first = state.processH5FirstRecord;
  const H5ResultFile file = ProcessH5File(settings.worldRank, settings.hdf5Deflate);
  if (first) {
    if (k == 0) CreateResultGroupH5(file, fluxGroup, -1);
    CreateResultGroupH5(file, fluxGroup + "/FluxCharge" + std::to_string(k + 1), -1);
  }
  const std::vector<int>& local = output.processLocalToGlobal;
  const int n = static_cast<int>(local.size());
  const auto& bins = Bins(fluence, k);
  for (std::size_t j = 0; j < bins.size(); ++j) {
    std::vector<double> values(local.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The fluence is indexed by global node and the row by local node, so each entry is fetched
      // through the local numbering.
      values[i] = At(bins[j], static_cast<std::size_t>(local[i]));
    }
    if (first) {
      CreateDoubleDatasetProcessH5(settings.worldRank, settings.hdf5Deflate, FluxDataset(k, j), n,
                                   values);
    } else {
      AppendDoubleRowProcessH5(settings.worldRank, settings.hdf5Deflate, FluxDataset(k, j), n,
                               values);
    }
  }
  // Runs once per group, after all bins of that group, thus three times in a step.
  FlushResultFileH5(file);
  if (k == fluxGroups - 1) state.processH5FirstRecord = false;
}
