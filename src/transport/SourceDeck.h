#pragma once
// The source deck geo_plexa_int.in: the user's general-particle-source commands, cut into spectrum
// sections by "#new spectrum section" lines. The user's file is never rewritten: the root writes
// the normalised deck to geo_plexa_int_run.in, which the source scan and the transport run control
// read and execute in its place.

#include <istream>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* sourceDeckName = "geo_plexa_int.in";
inline constexpr const char* runDeckName = "geo_plexa_int_run.in";

// The deck with every source intensity ("/gps/source/intensity", "/gps/source/add") rewritten as
// the command, one blank and the value in scientific notation with 8 digits after the point
// (0.5 -> 5.00000000e-01); what followed the value is dropped. Comment lines stay as they are.
// Every line ends with a line feed.
struct NormalisedDeck {
  std::string text;
  std::optional<std::string> problem;  // "geo_plexa_int.in line 4: ..." for a value that is refused
};
NormalisedDeck NormaliseSourceDeck(std::istream& deck);

// One spectrum section: whether its sources are a point cloud ("#pointcloud <points>"), and the
// point count.
struct SpectrumSection {
  bool pointCloud = false;
  int pointCount = 0;
};

// What the scan of the (normalised) deck finds: the sources in deck order with their intensities
// and sections, and the sections. A deck has one section more than it has "#new spectrum section"
// lines. "/run/initialize" outside a point-cloud section stands for the source the general particle
// source starts with (intensity 1).
struct DeckScan {
  std::vector<double> intensities;
  std::vector<int> sourceSection;
  std::vector<SpectrumSection> sections;
  std::optional<std::string> problem;
};
DeckScan ScanSourceDeck(std::istream& deck);
