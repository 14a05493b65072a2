/*
 * Lays out the fluid result records and turns column values into text for a stream. The column
 * order of a record comes from FluidRecordQuantities, and the ElmerPost declarations are built
 * separately, so a change to one must be matched in the other. Both writers append whole rows to
 * one buffer, which Flush empties into the stream when it is full and once more at the end.
 */
#include "fluid/FluidResultText.h"

#include <array>

#include "output/NodeTable.h"

namespace {

using Q = FluidQuantity;

// Text is handed to the stream in pieces of about this size, so that a record of a large mesh
// never sits whole in memory.
constexpr std::size_t flushSize = 1 << 22;

// Without force, the text waits until it reaches flushSize; force hands over the remainder after
// the last row, however short.
void Flush(std::string& text, ResultStream& stream, bool force) {
  if (!force && text.size() < flushSize) return;
  stream.Write(text);
  text.clear();
}

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

void AppendValues(std::string& out, std::span<const std::vector<double>> columns, std::size_t i) {
  for (const std::vector<double>& column : columns)
    AppendScientificField(out, At(column, i), valueDigits, valueFieldWidth);
}

}  // namespace

std::string_view FluidQuantityName(FluidQuantity quantity) {
  // The enumerator's value is the index, so the names must stand in the order FluidQuantity
  // declares them, and a new quantity needs its entry at the same place.
  static constexpr std::array<std::string_view, 11> names = {
      "Temperature", "Density", "MassRate",  "HeatRate", "ChgDens", "Vx",
      "Vy",          "Vz",      "Potential", "EDensity", "ETemp"};
  return names[static_cast<std::size_t>(quantity)];
}

std::vector<FluidQuantity> FluidRecordQuantities(FluidRecordKind kind, FluidLayout layout,
                                                 int component, bool charged) {
  // The two extras exclude each other: charge belongs to fluid records, the electron columns to
  // cycle records of component 0.
  const bool chargeColumn = kind == FluidRecordKind::fluid && charged;
  const bool electronColumns = kind == FluidRecordKind::cycle && component == 0;
  std::vector<Q> q;
  if (layout == FluidLayout::h5) {
    q = {Q::vx, Q::vy, Q::vz, Q::temperature, Q::density, Q::massRate, Q::heatRate};
    if (chargeColumn) q.push_back(Q::chargeDensity);
  } else if (layout == FluidLayout::elmer && chargeColumn) {
    q = {Q::temperature, Q::density, Q::chargeDensity, Q::massRate, Q::heatRate, Q::vx,
         Q::vy,          Q::vz};
  } else {
    // Uncharged ElmerPost records come here too, because that layout differs from the table only
    // in where the charge stands.
    q = {Q::temperature, Q::density, Q::massRate, Q::heatRate};
    if (chargeColumn) q.push_back(Q::chargeDensity);
    q.insert(q.end(), {Q::vx, Q::vy, Q::vz});
  }
  if (electronColumns)
    q.insert(q.end(), {Q::potential, Q::electronDensity, Q::electronTemperature});
  return q;
}

std::vector<ElmerVariable> FluidElmerDeclarations(FluidRecordKind kind, int component,
                                                  bool charged) {
  // These follow the ElmerPost order of FluidRecordQuantities, with the three velocity columns
  // folded into one vector. A charged fluid record declares five scalars and one vector, 5 + 3 = 8
  // values, the size of its quantity list; a cycle record of component 0 reaches 4 + 3 + 3 = 10
  // both ways.
  std::vector<ElmerVariable> d = {{"scalar: Temp", 15}, {"scalar: Density", 18}};
  if (kind == FluidRecordKind::fluid && charged) d.push_back({"scalar: Charge", 18});
  d.insert(d.end(), {{"scalar: MassRate", 18}, {"scalar: HeatRate", 18}});
  if (kind == FluidRecordKind::cycle && component == 0) {
    d.insert(d.end(), {{"vector: Velocity", 18},
                       {"scalar: Potential", 18},
                       {"scalar: EDensity", 18},
                       {"scalar: ETemp", 18}});
  } else {
    d.push_back({"vector: Velocity", 15});
  }
  return d;
}

std::vector<ElmerVariable> DepositionElmerDeclarations(int count) {
  std::vector<ElmerVariable> d;
  for (int k = 0; k < count; ++k) {
    ElmerVariable v{"scalar: deposition" + std::to_string(k), k == 0 ? 15 : 18};
    // A name that exactly fills its field would also touch the next one, hence >= and not >.
    // "scalar: deposition0" already has 19 characters against a width of 15.
    if (k + 1 < count && static_cast<int>(v.name.size()) >= v.width) v.name += ' ';
    d.push_back(std::move(v));
  }
  return d;
}

int FluidElmerDofs(FluidRecordKind kind, int component, bool charged) {
  return static_cast<int>(
      FluidRecordQuantities(kind, FluidLayout::elmer, component, charged).size());
}

void WriteFluidTableRecord(ResultStream& stream, double t, std::span<const std::string> labels,
                           std::span<const Point3> nodes,
                           std::span<const std::vector<double>> columns) {
  // These views point into the caller's strings, which must stay alive and unchanged while the
  // head is written.
  const std::vector<std::string_view> heads(labels.begin(), labels.end());
  // Declared before the first write and destroyed after the last Flush, so its lifetime spans all
  // the pieces of the record.
  const ResultRecord whole(&stream);
  std::string text;
  // Flushing happens after a row is complete, so the buffer can pass flushSize by part of a row;
  // the extra 4096 characters leave room for that without a reallocation.
  text.reserve(flushSize + 4096);
  AppendNodeTableHead(text, t, 12, heads, valueFieldWidth);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AppendNodeLineStart(text, static_cast<int>(i), nodes[i]);
    AppendValues(text, columns, i);
    text += '\n';
    Flush(text, stream, false);
  }
  Flush(text, stream, true);
}

void WriteFluidElmerRecord(ResultStream& stream, int record, double t, std::size_t nodeCount,
                           std::span<const std::vector<double>> columns) {
  const ResultRecord whole(&stream);
  std::string text;
  text.reserve(flushSize + 4096);
  AppendElmerRecordLine(text, record, t);
  for (std::size_t i = 0; i < nodeCount; ++i) {
    AppendValues(text, columns, i);
    text += '\n';
    Flush(text, stream, false);
  }
  Flush(text, stream, true);
}
