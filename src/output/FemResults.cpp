/*
 * Writes the per-node field and dose results of each output time as ElmerPost records, plain node
 * tables or HDF5 datasets. ComputeFemNodeValues and TakeRadNodeValues turn the solver's arrays
 * into one node's values, and the writers format or store these in a fixed column order.
 * OutputState carries the running dose totals, the record counter and the first-record flags
 * between calls. Taking a node's radiation values adds to its totals, so this must happen once per
 * node and record. The boundary integrals follow the node values, and the first-record flag is
 * cleared last.
 */
#include "output/FemResults.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "output/ElmerPost.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"
#include "output/SolutionWriter.h"

// The order must match AppendFemValues, which writes the values below these headings without
// looking at the names.
const std::array<std::string_view, 14> femColumns = {
    "Potential", "Ex", "Ey", "Ez",    "Bx",      "By",         "Bz",
    "Jx",        "Jy", "Jz", "Sigma", "ArcNode", "EnergyDens", "ChargeDens"};
// The order must match AppendRadValues; the HDF5 names further down follow a different one.
const std::array<std::string_view, 8> radColumns = {
    "Transport", "FluxDens", "IDose", "TotalIDose", "NonIDose", "TotalNonIDose", "LET", "TotalLET"};

namespace {

constexpr double vacuumPermittivityValue = 8.8541878128e-12;  // [F/m]
// Text is handed to the stream in pieces of about this size, so that a record of a large mesh
// never sits whole in memory.
constexpr std::size_t flushSize = 1 << 22;

// A vector shorter than the mesh reads as zero beyond its end.
double At(std::span<const double> v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

// The fluence at node i summed over every charge group and energy group.
double FluenceTotal(std::span<const std::vector<std::vector<double>>> fluence, std::size_t i) {
  // Indexed as fluence[group][bin][node]. A bin with no value for node i adds zero, and no bins at
  // all give 0.0.
  double total = 0.0;
  for (const auto& group : fluence) {
    for (const auto& bin : group) total += At(bin, i);
  }
  return total;
}

// Unforced calls wait until the text reaches flushSize; the forced call at the end of a record
// hands over the rest. The text is cleared even when the stream is null, so the buffer stays
// bounded and the next record starts empty.
void Flush(std::string& text, ResultStream* stream, bool force) {
  if (!force && text.size() < flushSize) return;
  if (stream != nullptr) stream->Write(text);
  text.clear();
}

// Writes eleven doubles, the arc number as an integer and two more doubles, 14 fields in all. The
// same order serves the tables and the Elmer records, so a change here also touches femColumns and
// FemElmerVariables.
void AppendFemValues(std::string& out, const FemNodeValues& v) {
  for (double x : {v.potential, v.ex, v.ey, v.ez, v.bx, v.by, v.bz, v.jx, v.jy, v.jz, v.sigma})
    AppendScientificField(out, x, valueDigits, valueFieldWidth);
  AppendIntField(out, v.arcNode, valueFieldWidth);
  AppendScientificField(out, v.energyDens, valueDigits, valueFieldWidth);
  AppendScientificField(out, v.chargeDens, valueDigits, valueFieldWidth);
}

// These eight fields go below radColumns in a table and follow RadElmerVariables in an Elmer
// record, so the three orders must change together.
void AppendRadValues(std::string& out, const RadNodeValues& v) {
  for (double x : {v.transport, v.fluxDens, v.iDose, v.totalIDose, v.nonIDose, v.totalNonIDose,
                   v.let, v.totalLet})
    AppendScientificField(out, x, valueDigits, valueFieldWidth);
}

// Sums already present are kept and new nodes start at 0.0. The three vectors are resized together
// because TakeRadNodeValues checks the length of the first one only.
void ResizeTotals(OutputState& state, std::size_t n) {
  state.totalIonizingDose.resize(n, 0.0);
  state.totalNonIonizingDose.resize(n, 0.0);
  state.totalLinearEnergyTransfer.resize(n, 0.0);
}

std::ostream& Log(FemOutputTargets& targets) { return *targets.log; }

// Appends one record to the femCHARGE text and, with transport on, one to the radCHARGE text. The
// counter rises once per call, so both records carry the same number, and the first call writes 1
// if the counter starts at 0.
void WriteFemElmerRecords(const MeshView& mesh, const FemRecordView& record,
                          const OutputSettings& settings, OutputState& state,
                          FemOutputTargets& targets) {
  ++state.femRecordCounter;
  // The precision stays set on the log stream, so it also governs the integrals that
  // WriteIntegrals logs afterwards.
  Log(targets).precision(6);
  const std::size_t n = mesh.nodes.size();
  std::string text;
  // Flush acts only after a line has taken the text to flushSize or beyond; the extra 4096 bytes
  // leave room for that last line without a new allocation.
  text.reserve(flushSize + 4096);
  {
    // The inner braces end this object after the forced flush and before the one for the radiation
    // stream is made, so the two records do not overlap.
    const ResultRecord whole(targets.fem);
    AppendElmerRecordLine(text, state.femRecordCounter, record.recordTime);
    for (std::size_t i = 0; i < n; ++i) {
      AppendFemValues(text, ComputeFemNodeValues(record, settings.arcReset, i));
      text += '\n';
      Flush(text, targets.fem, false);
    }
    Flush(text, targets.fem, true);
  }
  // Without transport the dose totals are not advanced either, since only TakeRadNodeValues adds
  // to them.
  if (!settings.transportOn) return;
  const ResultRecord whole(targets.rad);
  AppendElmerRecordLine(text, state.femRecordCounter, record.recordTime);
  for (std::size_t i = 0; i < n; ++i) {
    AppendRadValues(text, TakeRadNodeValues(record, state, i));
    text += '\n';
    Flush(text, targets.rad, false);
  }
  Flush(text, targets.rad, true);
}

// Writes the same values as the Elmer records, but as tables in which each line starts with the
// node's index and coordinates. The femCHARGE pass can also collect the nodes for the binary
// solution, which saves computing them a second time.
void WriteFemTables(const MeshView& mesh, const FemRecordView& record,
                    const OutputSettings& settings, OutputState& state, FemOutputTargets& targets) {
  const std::size_t n = mesh.nodes.size();
  // Both the setting and a writer are needed; otherwise nothing is collected and the list stays
  // empty.
  const bool feedSolution = settings.solutionBinary && targets.solution != nullptr;
  std::vector<NodeSolution> solution;
  if (feedSolution) solution.reserve(n);
  std::string text;
  text.reserve(flushSize + 4096);
  {
    const ResultRecord whole(targets.fem);
    AppendNodeTableHead(text, record.recordTime, 12, femColumns, valueFieldWidth);
    for (std::size_t i = 0; i < n; ++i) {
      const FemNodeValues v = ComputeFemNodeValues(record, settings.arcReset, i);
      AppendNodeLineStart(text, static_cast<int>(i), mesh.nodes[i]);
      AppendFemValues(text, v);
      text += '\n';
      Flush(text, targets.fem, false);
      if (feedSolution) {
        const auto& xyz = mesh.nodes[i];
        // The order is positional and has to follow the members of NodeSolution. The magnetic
        // field is left out, and the arc number is stored as a double.
        solution.push_back({static_cast<int>(i), xyz[0], xyz[1], xyz[2], v.potential, v.ex, v.ey,
                            v.ez, v.jx, v.jy, v.jz, v.sigma, static_cast<double>(v.arcNode),
                            v.energyDens, v.chargeDens});
      }
    }
    Flush(text, targets.fem, true);
  }
  Log(targets).precision(6);
  // The binary solution is written in one call after the loop, when the list holds all n nodes.
  if (feedSolution) targets.solution->Write(record.recordTime, solution);
  if (!settings.transportOn) return;
  const ResultRecord whole(targets.rad);
  AppendNodeTableHead(text, record.recordTime, 12, radColumns, valueFieldWidth);
  for (std::size_t i = 0; i < n; ++i) {
    AppendNodeLineStart(text, static_cast<int>(i), mesh.nodes[i]);
    AppendRadValues(text, TakeRadNodeValues(record, state, i));
    text += '\n';
    Flush(text, targets.rad, false);
  }
  Flush(text, targets.rad, true);
}

// When this is true the result writers return before touching OutputState: the totals do not grow
// and the first-record flag stays set for the next call.
bool Suppressed(const OutputSettings& settings) {
  return settings.minimalFileWriting || settings.fieldsOff;
}

// The femCHARGE quantities of the listed nodes (all nodes when the list is empty and all is set),
// as the HDF5 datasets take them.
struct FemColumnsH5 {
  // Thirteen double columns with one value per listed node; ArcNode is kept apart because its
  // dataset holds integers.
  std::array<std::vector<double>, 13> doubles;  // Potential … ChargeDens without ArcNode
  std::vector<int> arcNode;
};
// Entry k names column k of BuildFemColumns, so this list and its values array must change
// together.
constexpr std::array<const char*, 13> femDoubleNames = {
    "Potential", "Ex", "Ey", "Ez",    "Bx",         "By",        "Bz",
    "Jx",        "Jy", "Jz", "Sigma", "EnergyDens", "ChargeDens"};
// Entry k names column k of BuildRadColumns: the three rates, their three totals in the same
// order, then flux density and transport.
constexpr std::array<const char*, 8> radNamesH5 = {
    "IDose", "NonIDose", "LET", "TotalIDose", "TotalNonIDose", "TotalLET", "FluxDens", "Transport"};

// Gathers values node by node into one vector per quantity. nodeOf maps a position in the dataset
// to a node of the mesh: with the local list {4, 7, 9}, position 2 holds the values of node 9.
template <typename NodeOf>
FemColumnsH5 BuildFemColumns(const FemRecordView& record, bool arcReset, std::size_t n,
                             NodeOf nodeOf) {
  FemColumnsH5 c;
  for (auto& v : c.doubles) v.resize(n);
  c.arcNode.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FemNodeValues v = ComputeFemNodeValues(record, arcReset, nodeOf(i));
    const double values[13] = {v.potential, v.ex, v.ey, v.ez,    v.bx,         v.by,        v.bz,
                               v.jx,        v.jy, v.jz, v.sigma, v.energyDens, v.chargeDens};
    for (std::size_t k = 0; k < 13; ++k) c.doubles[k][i] = values[k];
    c.arcNode[i] = v.arcNode;
  }
  return c;
}

// Works like BuildFemColumns but also advances the totals in state for the nodes visited. A second
// call for the same record would count its dose twice.
template <typename NodeOf>
std::array<std::vector<double>, 8> BuildRadColumns(const FemRecordView& record, OutputState& state,
                                                   std::size_t n, NodeOf nodeOf) {
  std::array<std::vector<double>, 8> c;
  for (auto& v : c) v.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RadNodeValues v = TakeRadNodeValues(record, state, nodeOf(i));
    const double values[8] = {v.iDose,         v.nonIDose, v.let,      v.totalIDose,
                              v.totalNonIDose, v.totalLet, v.fluxDens, v.transport};
    for (std::size_t k = 0; k < 8; ++k) c[k][i] = values[k];
  }
  return c;
}

// The first record creates each dataset and later ones append a row, so n must stay the same from
// record to record. The flag has to be true exactly once per file, before the first append.
void WriteFemColumnsH5(const H5ResultFile& file, const FemColumnsH5& c, int n, bool first) {
  for (std::size_t k = 0; k < femDoubleNames.size(); ++k) {
    const std::string name = std::string("/femCHARGE_results/") + femDoubleNames[k];
    if (first)
      CreateHistoryH5(file, name, n, std::span<const double>(c.doubles[k]));
    else
      AppendHistoryRowH5(file, name, n, std::span<const double>(c.doubles[k]));
  }
  if (first)
    CreateHistoryH5(file, "/femCHARGE_results/ArcNode", n, std::span<const int>(c.arcNode));
  else
    AppendHistoryRowH5(file, "/femCHARGE_results/ArcNode", n, std::span<const int>(c.arcNode));
}

// Follows the same create-then-append scheme as the femCHARGE columns, with all eight columns as
// doubles.
void WriteRadColumnsH5(const H5ResultFile& file, const std::array<std::vector<double>, 8>& c, int n,
                       bool first) {
  for (std::size_t k = 0; k < radNamesH5.size(); ++k) {
    const std::string name = std::string("/radCHARGE_results/") + radNamesH5[k];
    if (first)
      CreateHistoryH5(file, name, n, std::span<const double>(c[k]));
    else
      AppendHistoryRowH5(file, name, n, std::span<const double>(c[k]));
  }
}

// The process's static mesh: its local nodes and its elements in local numbering.
void WriteProcessMeshH5(const H5ResultFile& file, const MeshView& mesh, const OutputState& state) {
  H5Handle f = OpenResultFileH5(file);
  // If the file does not open or the group cannot be made, the function returns without writing a
  // mesh; the caller gets no result to test.
  if (!f.Valid() || !CreateGroupH5(file, f.Get(), "/Mesh")) return;
  const std::size_t m = state.processLocalToGlobal.size();
  std::vector<double> xyz;
  xyz.reserve(3 * m);
  for (int g : state.processLocalToGlobal)
    xyz.insert(xyz.end(), mesh.nodes[g].begin(), mesh.nodes[g].end());
  // The coordinates lie flat, row after row: local node k occupies xyz[3k] to xyz[3k + 2], which
  // is what the dimensions {m, 3} describe.
  const hsize_t nodeDims[2] = {m, 3};
  WriteStaticTableH5(file, f.Get(), "/Mesh/Nodes", nodeDims, std::span<const double>(xyz));

  std::vector<int> rows;
  rows.reserve(9 * mesh.processElements.size());
  for (int e : mesh.processElements) {
    // Each element takes nine integers: the node count, then up to eight local node numbers, the
    // rest zero. Zero is also a valid local number, so a reader must go by the count. An entry
    // {10, 11, 12, 13, 1} whose nodes have local numbers 0 to 3 gives {4, 0, 1, 2, 3, 0, 0, 0, 0}.
    std::array<int, 9> row{};
    // An index outside the element list leaves a row of zeros instead of skipping it, so the
    // number of rows still equals the dimension given below.
    if (e >= 0 && static_cast<std::size_t>(e) < mesh.elements.size()) {
      const std::vector<int>& entry = mesh.elements[e];
      // The last value of an entry is not a node, hence size - 1. The test for an empty entry
      // keeps that unsigned subtraction from wrapping, and the limit of 8 keeps the writes inside
      // the row.
      const std::size_t k = entry.empty() ? 0 : std::min<std::size_t>(entry.size() - 1, 8);
      row[0] = static_cast<int>(k);
      for (std::size_t j = 0; j < k; ++j) {
        const auto local = state.processGlobalToLocal.find(entry[j]);
        // A node that this process does not hold is marked with -1, which no local number uses.
        row[1 + j] = local == state.processGlobalToLocal.end() ? -1 : local->second;
      }
    }
    rows.insert(rows.end(), row.begin(), row.end());
  }
  const hsize_t elementDims[2] = {mesh.processElements.size(), 9};
  WriteStaticTableH5(file, f.Get(), "/Mesh/Elements", elementDims, std::span<const int>(rows));
}

}  // namespace

// Derives one node's values from the record without changing any state, so it can be called
// repeatedly. The current density is conductivity times field, and the charge density is minus the
// divergence times the permittivity. A field of (3, 4, 0) V/m has a squared length of 25 and gives
// an energy density of about 1.107e-10 J/m^3. Arrays that end before node i count as zero.
FemNodeValues ComputeFemNodeValues(const FemRecordView& r, bool arcReset, std::size_t i) {
  FemNodeValues v{};
  v.potential = At(r.potential, i);
  v.ex = At(r.eField[0], i);
  v.ey = At(r.eField[1], i);
  v.ez = At(r.eField[2], i);
  v.bx = At(r.bField[0], i);
  v.by = At(r.bField[1], i);
  v.bz = At(r.bField[2], i);
  v.sigma = At(r.nodeConductivity, i);
  v.jx = v.sigma * v.ex;
  v.jy = v.sigma * v.ey;
  v.jz = v.sigma * v.ez;
  // Without a cumulative set this value stands. Without an episode set, each node in the
  // cumulative one shows 0, as if the current episode had no discharges.
  v.arcNode = TruncateToInt(At(r.arcNode, i));
  // With ArcReset a node that broke down in an earlier episode only shows the current episode.
  if (arcReset && r.cumulativeDischargedNodes != nullptr &&
      r.cumulativeDischargedNodes->contains(static_cast<int>(i)) &&
      (r.episodeDischargedNodes == nullptr ||
       !r.episodeDischargedNodes->contains(static_cast<int>(i))))
    v.arcNode = 0;
  // The energy density uses the vacuum permittivity whatever the material at the node.
  v.energyDens = 0.5 * vacuumPermittivityValue * (v.ex * v.ex + v.ey * v.ey + v.ez * v.ez);
  v.chargeDens = -At(r.divergence, i) * At(r.nodePermittivity, i);
  return v;
}

// Reads the node's rates and adds each rate times the time step to its running total. With a dose
// rate of 2.0 and a step of 0.5, the first call returns a total of 1.0 and a second record with
// the same numbers 2.0.
RadNodeValues TakeRadNodeValues(const FemRecordView& r, OutputState& state, std::size_t i) {
  RadNodeValues v{};
  v.transport = At(r.transport, i);
  v.fluxDens = FluenceTotal(r.fluence, i);
  v.iDose = At(r.ionizingDose, i);
  v.nonIDose = At(r.nonIonizingDose, i);
  v.let = At(r.linearEnergyTransfer, i);
  // Covers a node beyond the length set at the first record. Growing to i + 1 keeps the sums
  // collected so far.
  if (i >= state.totalIonizingDose.size()) ResizeTotals(state, i + 1);
  // The addition to the stored total happens first, and its new value is then copied into v, so
  // the output includes the current step.
  v.totalIDose = state.totalIonizingDose[i] += v.iDose * r.timeStep;
  v.totalNonIDose = state.totalNonIonizingDose[i] += v.nonIDose * r.timeStep;
  v.totalLet = state.totalLinearEnergyTransfer[i] += v.let * r.timeStep;
  return v;
}

// Sends eleven integral lists to the log and, when streams are given, to one file each. Position k
// ties together the title, the list and the stream. In each list the first value is the total and
// the others belong to bodies B1, B2 and so on.
void WriteIntegrals(const FemRecordView& record, bool firstRecord, FemOutputTargets& targets) {
  static const std::array<std::string_view, 11> titles = {
      "Jx Information: In",    "Jy Information: In",    "Jz Information: In",
      "Jx Information: Out",   "Jy Information: Out",   "Jz Information: Out",
      "Jx Information: Total", "Jy Information: Total", "Jz Information: Total",
      "Charge Information",    "Transport Information"};
  // Stands in for an absent or empty list. It has one element because v[0] is read without a test.
  static const std::vector<double> none = {0.0};
  std::ostream& log = Log(targets);
  log << std::endl;
  for (std::size_t k = 0; k < 11; ++k) {
    const std::vector<double>& v =
        k < record.boundaryIntegrals.size() && !record.boundaryIntegrals[k].empty()
            ? record.boundaryIntegrals[k]
            : none;
    std::string bodies;
    // Three values give the headings "\tB1\tB2", since element 0 is the total and has its own
    // heading.
    for (std::size_t j = 1; j < v.size(); ++j) bodies += "\tB" + std::to_string(j);
    std::string line;
    // The file gets its column heading in front of the first data line only, while the log repeats
    // its heading for every record.
    if (firstRecord) line += "Time Total" + bodies + "\n";
    log << titles[k] << std::endl;
    log << "Total" << bodies << std::endl;
    line += FormatGeneral(record.recordTime);
    log << v[0];
    for (std::size_t j = 1; j < v.size(); ++j) log << "   " << v[j];
    log << std::endl;
    for (double x : v) line += "   " + FormatGeneral(x);
    line += '\n';
    if (targets.integrals != nullptr) (*targets.integrals)[k].Write(line);
    log << std::endl;
  }
}

// Text output on the root process. Other ranks return at once and leave their state untouched.
void WriteFemResults(const MeshView& mesh, const FemRecordView& record,
                     const OutputSettings& settings, OutputState& state,
                     FemOutputTargets& targets) {
  if (Suppressed(settings) || !settings.IsRoot()) return;
  // The totals are sized for the whole mesh before the first use, which avoids growing them node
  // by node.
  if (state.femFirstRecord && settings.transportOn) ResizeTotals(state, mesh.nodes.size());
  if (settings.elmerOutput)
    WriteFemElmerRecords(mesh, record, settings, state, targets);
  else
    WriteFemTables(mesh, record, settings, state, targets);
  // The integrals still need the flag for their heading, so it is cleared only after this call.
  WriteIntegrals(record, state.femFirstRecord, targets);
  state.femFirstRecord = false;
}

// Root-only output to the shared HDF5 file. With Elmer output chosen, the node values go to the
// text records instead and no HDF5 file is used. Both routes share the femFirstRecord flag with
// WriteFemResults.
void WriteFemResultsH5(const MeshView& mesh, const FemRecordView& record,
                       const OutputSettings& settings, OutputState& state,
                       FemOutputTargets& targets) {
  if (Suppressed(settings) || !settings.IsRoot()) return;
  const bool first = state.femFirstRecord;
  if (first && settings.transportOn) ResizeTotals(state, mesh.nodes.size());
  if (settings.elmerOutput) {
    WriteFemElmerRecords(mesh, record, settings, state, targets);
  } else {
    const H5ResultFile file = SharedH5File(settings.hdf5Deflate);
    const H5Record whole(file);
    if (first) CreateResultGroupH5(file, "/femCHARGE_results", 1);
    const std::size_t n = mesh.nodes.size();
    // The identity map: the shared file holds all mesh nodes in their global order.
    const auto all = [](std::size_t i) { return i; };
    WriteFemColumnsH5(file, BuildFemColumns(record, settings.arcReset, n, all), static_cast<int>(n),
                      first);
    if (settings.transportOn) {
      if (first) CreateResultGroupH5(file, "/radCHARGE_results", 0);
      WriteRadColumnsH5(file, BuildRadColumns(record, state, n, all), static_cast<int>(n), first);
    }
    // The clock last: its length counts the records every dataset holds whole.
    WriteRecordTimeH5(file, record.recordTime, first);
  }
  WriteIntegrals(record, first, targets);
  state.femFirstRecord = false;
}

// Each process writes its own nodes to its own HDF5 file, so this runs on all ranks and not just
// the root. It keeps a separate first-record flag, because these files are created independently
// of the shared one.
void WriteFemResultsProcessH5(const MeshView& mesh, const FemRecordView& record,
                              const OutputSettings& settings, OutputState& state,
                              FemOutputTargets& targets) {
  if (Suppressed(settings)) return;
  const bool first = state.femProcessFirstRecord;
  // Sized for the whole mesh although only local nodes are written, because the totals are indexed
  // by global node number.
  if (first && settings.transportOn) ResizeTotals(state, mesh.nodes.size());
  // With Elmer output the root writes full-mesh text records in place of its own HDF5 file; the
  // other ranks carry on below with theirs.
  if (settings.IsRoot() && settings.elmerOutput) {
    WriteFemElmerRecords(mesh, record, settings, state, targets);
    WriteIntegrals(record, first, targets);
    state.femProcessFirstRecord = false;
    return;
  }
  const H5ResultFile file = ProcessH5File(settings.worldRank, settings.hdf5Deflate);
  const H5Record whole(file);
  if (first) CreateResultGroupH5(file, "/femCHARGE_results", -1);
  const std::size_t n = state.processLocalToGlobal.size();
  // Translates a dataset position to the global node number by which the record's arrays and the
  // totals are indexed.
  const auto local = [&state](std::size_t i) {
    return static_cast<std::size_t>(state.processLocalToGlobal[i]);
  };
  FemColumnsH5 columns = BuildFemColumns(record, settings.arcReset, n, local);
  // The mesh does not change between records, so it is stored once, with the first one.
  if (first) WriteProcessMeshH5(file, mesh, state);
  WriteFemColumnsH5(file, columns, static_cast<int>(n), first);
  if (settings.transportOn) {
    if (first) CreateResultGroupH5(file, "/radCHARGE_results", -1);
    WriteRadColumnsH5(file, BuildRadColumns(record, state, n, local), static_cast<int>(n), first);
  }
  // The clock last: its length counts the records every dataset holds whole.
  WriteRecordTimeH5(file, record.recordTime, first);
  FlushResultFileH5(file);
  // The integrals are written by the root alone, while the flag below is cleared on each rank that
  // reaches this point.
  if (settings.IsRoot()) WriteIntegrals(record, first, targets);
  state.femProcessFirstRecord = false;
}

// Reads the element files once and uses the lists for both headers, so their connectivity is the
// same. It has to run before the first record, since the records carry neither coordinates nor
// elements.
void WriteFemElmerHeader(int nTimesteps, const MeshView& mesh, const OutputSettings& settings,
                         FemOutputTargets& targets) {
  if (!settings.IsRoot()) return;
  const ElmerElementLists lists = ReadElmerMeshFiles(Log(targets));
  std::string text;
  AppendElmerHeader(text, mesh.nodes, lists, femElmerDofs, nTimesteps, FemElmerVariables());
  if (targets.fem != nullptr) targets.fem->Write(text);
  if (!settings.transportOn) return;
  // The string still holds the femCHARGE header, which would otherwise come out again in front of
  // the radCHARGE one.
  text.clear();
  AppendElmerHeader(text, mesh.nodes, lists, radElmerDofs, nTimesteps, RadElmerVariables());
  if (targets.rad != nullptr) targets.rad->Write(text);
}

// Takes the elements from memory, so no mesh file is read, and writes the femCHARGE header alone,
// whether transport is on or not.
void WriteFemElmerHeaderFromMesh(int nTimesteps, const MeshView& mesh,
                                 const OutputSettings& settings, FemOutputTargets& targets) {
  if (!settings.IsRoot()) return;
  std::string text;
  AppendElmerHeaderFromMesh(text, mesh, femElmerDofs, nTimesteps, FemElmerVariables());
  if (targets.fem != nullptr) targets.fem->Write(text);
}
