/*
 * Builds node table text in a string the caller owns, and chooses and opens the outputs of a run
 * from its settings. A table is the head followed by one line per node, which AppendNodeLineStart
 * begins and the caller completes with its own columns and the line break. The stream openers act
 * on the root only, so the other processes hold streams this code never opened.
 */
#include "output/NodeTable.h"

#include <charconv>

void AppendNodeTableHead(std::string& out, double t, int timeDigits,
                         std::span<const std::string_view> columns, int columnWidth) {
  out += "\n******************************\n";
  out += "***** Simulation Update ******\n";
  out += "******************************\n";
  out += "\nCurrent time: ";
  AppendScientific(out, t, timeDigits);
  out += "\n\nQuantities on the Nodes:\n";
  // These widths are the ones AppendNodeLineStart uses, 10 + 3 x 15 = 55 characters before the
  // first caller column; changing one side alone shifts the headings off their values.
  AppendLeft(out, "Node", nodeFieldWidth);
  AppendLeft(out, "x-location", valueFieldWidth);
  AppendLeft(out, "y-location", valueFieldWidth);
  AppendLeft(out, "z-location", valueFieldWidth);
  for (std::string_view column : columns) AppendLeft(out, column, columnWidth);
  out += '\n';
}

void AppendNodeLineStart(std::string& out, int node, const std::array<double, 3>& xyz) {
  AppendIntField(out, node, nodeFieldWidth);
  for (double c : xyz) AppendScientificField(out, c, valueDigits, valueFieldWidth);
}

WriterKind SelectWriter(const OutputSettings& settings) {
  // Tested first, so per-process files win when both HDF5 settings are on.
  if (settings.hdf5Parallel) return WriterKind::processH5;
  if (settings.hdf5Output) return WriterKind::sharedH5;
  return WriterKind::text;
}

const std::array<std::string_view, 11> integralFileNames = {
    "JxIntegralIn.dat",    "JyIntegralIn.dat",   "JzIntegralIn.dat",     "JxIntegralOut.dat",
    "JyIntegralOut.dat",   "JzIntegralOut.dat",  "JxIntegralTotal.dat",  "JyIntegralTotal.dat",
    "JzIntegralTotal.dat", "ChargeIntegral.dat", "TransportIntegral.dat"};

namespace {
// The record streams exist unless the shared HDF5 file takes the root's records; with ElmerPost
// output the root's records go to text whatever the HDF5 settings say.
bool TextRecords(const OutputSettings& s) { return !s.hdf5Output || s.elmerOutput; }
}  // namespace

void OpenResultStreams(ResultStreams& streams, const OutputSettings& s) {
  if (!s.IsRoot()) return;
  const bool text = TextRecords(s);
  if (text) streams.fem.Open("femCHARGE_results.dat");
  if (text && s.transportOn) streams.rad.Open("radCHARGE_results.dat");
  if (text && s.picOn) streams.pic.Open("picCHARGE_results.dat");
  if (text && s.particleFlux) {
    // Stream index k is the zero-based direction group while file names count from one: flux[0]
    // writes fluxCHARGE1_results.dat.
    for (int k = 0; k < 3; ++k)
      streams.flux[k].Open("fluxCHARGE" + std::to_string(k + 1) + "_results.dat");
  }
  for (std::size_t k = 0; k < integralFileNames.size(); ++k)
    streams.integrals[k].Open(std::string(integralFileNames[k]));
  streams.source.Open("sourceCharge_results.dat");
}

void OpenSpaceChargeStream(ResultStreams& streams, const OutputSettings& s) {
  if (!s.IsRoot()) return;
  if ((s.picBarometric || s.picNonlinear) && TextRecords(s))
    streams.space.OpenTruncating("spaceCHARGE_results.dat");
}
