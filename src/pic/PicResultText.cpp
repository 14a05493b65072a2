/*
 * Builds the headers and records of the flux, cycle and sheath results as strings and leaves the
 * writing to the caller. Each header turns a list of names into ElmerPost variables; each record
 * hands a per-node callback to one shared body, which picks the layout and adds the line ends.
 * Names and values are produced separately, so their order and number must be kept equal by hand.
 * Sums are divided by their step or sample count only while being written, so the caller's arrays
 * stay unchanged.
 */
#include "pic/PicResultText.h"

#include <string_view>

#include "core/OutputFormat.h"
#include "output/NodeTable.h"

namespace {

constexpr int headWidth = 18;  // scalar names and the table heads of flux and cycle columns

// A node past the end of a list reads as 0, so short or empty lists still fill their columns.
double At(std::span<const double> v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

std::vector<ElmerVariable> Named(const std::vector<std::string>& names) {
  std::vector<ElmerVariable> variables;
  for (const std::string& name : names) variables.push_back({name, headWidth});
  return variables;
}

std::string Header(NodeCoordinates nodes, const ElmerElementLists& lists,
                   const std::vector<std::string>& names, int recordCount) {
  std::string out;
  // The announced number of values per node is taken from the names, so a name added to a list
  // changes both together.
  AppendElmerHeader(out, nodes, lists, static_cast<int>(names.size()), recordCount, Named(names));
  return out;
}

// The record body shared by the three files: a "#time" line and one line of values per node, or
// a table of the nodes with their coordinates. `value(i, out)` appends node i's values.
template <typename Values>
std::string Record(NodeCoordinates nodes, const std::vector<std::string>& heads, int headWidth,
                   int timeDigits, bool elmer, int record, double time, Values value) {
  // The `headWidth` parameter hides the constant of that name, which lets the sheath table use a
  // different width.
  std::string out;
  if (elmer) {
    AppendElmerRecordLine(out, record, time);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      value(i, out);
      out += '\n';
    }
    return out;
  }
  // These views point into the strings of `heads`, which must stay alive until the table head is
  // written.
  const std::vector<std::string_view> columns(heads.begin(), heads.end());
  AppendNodeTableHead(out, time, timeDigits, columns, headWidth);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AppendNodeLineStart(out, static_cast<int>(i), nodes[i]);
    value(i, out);
    out += '\n';
  }
  return out;
}

void AppendValue(std::string& out, double v) {
  AppendScientificField(out, v, valueDigits, valueFieldWidth);
}

// `last` is included: ("Flux", 0, 2) gives Flux0, Flux1 and Flux2.
std::vector<std::string> Numbered(std::string_view prefix, std::size_t first, std::size_t last) {
  std::vector<std::string> names;
  for (std::size_t k = first; k <= last; ++k)
    names.push_back(std::string(prefix) + std::to_string(k));
  return names;
}

// Two environments give Potential, Density1, Temp1, Density2, Temp2, the order in which
// CycleRecord appends its values.
std::vector<std::string> CycleNames(std::string_view prefix, std::size_t environmentCount) {
  std::vector<std::string> names{std::string(prefix) + "Potential"};
  for (std::size_t k = 1; k <= environmentCount; ++k) {
    names.push_back(std::string(prefix) + "Density" + std::to_string(k));
    names.push_back(std::string(prefix) + "Temp" + std::to_string(k));
  }
  return names;
}

// The order must match the indices filled in SheathNodeValues::At, since names and values are
// paired by position alone.
constexpr std::array<std::string_view, sheathQuantityCount> sheathNames = {
    "plasmav", "epx", "epy", "epz", "ipx", "ipy", "ipz", "debye", "bulk", "velocity", "radius"};

std::vector<std::string> SheathNames(std::string_view prefix) {
  std::vector<std::string> names;
  for (std::string_view name : sheathNames)
    names.push_back(std::string(prefix) + std::string(name) + "0");
  return names;
}

}  // namespace

std::string PicFluxHeader(NodeCoordinates nodes, const ElmerElementLists& lists,
                          std::size_t environmentCount, int recordCount) {
  return Header(nodes, lists, Numbered("scalar: Flux", 0, environmentCount), recordCount);
}

std::string PicFluxRecord(NodeCoordinates nodes, std::span<const std::vector<double>> tally,
                          double steps, bool elmer, int record, double time) {
  // An empty tally needs its own case: size() - 1 would wrap to the largest std::size_t and
  // Numbered would run on practically without end.
  const std::vector<std::string> heads =
      tally.empty() ? std::vector<std::string>{} : Numbered("Flux", 0, tally.size() - 1);
  return Record(nodes, heads, headWidth, 9, elmer, record, time,
                [&](std::size_t i, std::string& out) {
                  for (const std::vector<double>& row : tally) AppendValue(out, At(row, i) / steps);
                });
}

std::string CycleHeader(NodeCoordinates nodes, const ElmerElementLists& lists,
                        std::size_t environmentCount, int recordCount) {
  return Header(nodes, lists, CycleNames("scalar: ", environmentCount), recordCount);
}

std::string CycleRecord(NodeCoordinates nodes, const CycleSums& sums, bool elmer, int record,
                        double time) {
  // The density rows set the number of environments; one without a temperature row gets 0 there,
  // which keeps the columns aligned. `samples` must not be zero for the averages to be finite.
  const std::size_t n = sums.density.size();
  const double s = sums.samples;
  return Record(nodes, CycleNames("", n), headWidth, 12, elmer, record, time,
                [&](std::size_t i, std::string& out) {
                  AppendValue(out, At(sums.potential, i) / s);
                  for (std::size_t k = 0; k < n; ++k) {
                    AppendValue(out, At(sums.density[k], i) / s);
                    AppendValue(out,
                                k < sums.temperature.size() ? At(sums.temperature[k], i) / s : 0.0);
                  }
                });
}

int CycleRecordCount(std::span<const int> intervals, std::span<const double> stepSizes,
                     double cycleTime) {
  int count = 0;
  double t = 0.0;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    // An interval without a step size adds no time.
    const double step = i < stepSizes.size() ? stepSizes[i] : 0.0;
    for (int j = 0; j < intervals[i]; ++j) {
      t += step;
      if (t >= cycleTime) {
        count += 1;
        // The time starts again from zero, so the overshoot is dropped, while an unfinished window
        // carries over into the next interval. Five steps of 0.4 with cycleTime 1 reach 1.2 at the
        // third step and count one window; the last two leave 0.8 and count nothing.
        t = 0.0;
      }
    }
  }
  return count;
}

std::array<double, sheathQuantityCount> SheathNodeValues::At(std::size_t i, bool onSheath) const {
  std::array<double, sheathQuantityCount> v{};
  if (!onSheath) return v;
  // The leading :: is needed because the member At hides the helper of the same name.
  v[0] = ::At(plasmaPotential, i);
  // The six momentum components fill v[1] to v[6], electron before ion.
  for (std::size_t c = 0; c < 6; ++c) v[1 + c] = ::At(momentum[c], i);
  v[7] = ::At(debyeLength, i);
  v[8] = ::At(bulkPotential, i);
  v[9] = ::At(edgeVelocity, i);
  v[10] = ::At(radius, i);
  return v;
}

std::string SheathHeader(NodeCoordinates nodes, const ElmerElementLists& lists, int recordCount) {
  return Header(nodes, lists, SheathNames("scalar: "), recordCount);
}

std::string SheathRecord(NodeCoordinates nodes, const SheathNodeValues& values,
                         std::span<const char> onSheath, bool elmer, int record, double time) {
  return Record(nodes, SheathNames(""), valueFieldWidth, 12, elmer, record, time,
                [&](std::size_t i, std::string& out) {
                  // A node beyond the end of `onSheath` counts as off the sheath and gets eleven
                  // zeros.
                  const bool on = i < onSheath.size() && onSheath[i] != 0;
                  for (double v : values.At(i, on)) AppendValue(out, v);
                });
}
