#pragma once
// The "Simulation Update" node table shared by every text result family, the choice of output
// mode, and the set of result text streams the root holds for the run.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/OutputFormat.h"
#include "core/OutputViews.h"

inline constexpr int nodeFieldWidth = 10;
inline constexpr int valueFieldWidth = 15;
inline constexpr int valueDigits = 6;

// Appends the table head: the banner, "Current time: " with t to timeDigits digits, "Quantities on
// the Nodes:" and the head line (Node, x-, y-, z-location, then columns in fields of columnWidth).
void AppendNodeTableHead(std::string& out, double t, int timeDigits,
                         std::span<const std::string_view> columns, int columnWidth);

// Appends the start of a node's line: its index in a field of 10, then x, y and z.
void AppendNodeLineStart(std::string& out, int node, const std::array<double, 3>& xyz);

// How the records of a family are written on this process.
enum class WriterKind { text, sharedH5, processH5 };
WriterKind SelectWriter(const OutputSettings& settings);

// Every result text stream of the root, opened at set-up as the settings ask.
struct ResultStreams {
  ResultStream fem;
  ResultStream rad;
  ResultStream pic;
  std::array<ResultStream, 3> flux;
  ResultStream space;
  std::array<ResultStream, 11> integrals;
  ResultStream source;
};

// The eleven boundary-integral file names, in the order of the integral vectors.
extern const std::array<std::string_view, 11> integralFileNames;

// Opens the text streams of a run with the field solver on (root only): femCHARGE always unless
// the shared HDF5 file takes the records without ElmerPost; radCHARGE, picCHARGE, fluxCHARGE with
// their models; the eleven integral files and sourceCharge_results.dat always. The spaceCHARGE
// stream is opened later, by OpenSpaceChargeStream.
void OpenResultStreams(ResultStreams& streams, const OutputSettings& settings);
void OpenSpaceChargeStream(ResultStreams& streams, const OutputSettings& settings);
