#pragma once
// The surface decks of small test cases, written into the working directory.

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"

namespace surface_decks {

using Values = std::array<double, 16>;

// A sound dielectric: yield maximum 2.1 at 0.15 keV on a two-term range curve.
inline Values Dielectric() {
  return {3.5, 1e-4, 1e-15, 7, 2.1, 0.15, 71.2, 0.6, 312, 1.77, 0.455, 140, 2e-5, 1e16, 1420, 0};
}

// A block of materials_defined.dat; `tribo` is the optional line after value 16.
inline std::string Block(const std::string& name, const Values& values,
                         const std::string& tribo = "") {
  std::ostringstream text;
  text.precision(17);
  text << "Material Name: " << name << '\n';
  for (std::size_t k = 0; k < values.size(); ++k)
    text << "Value" << k + 1 << " " << values[k] << '\n';
  text << tribo;
  return text.str();
}

inline void Materials(const std::vector<std::string>& blocks) {
  std::string text = "Materials " + std::to_string(blocks.size()) + "\n";
  for (const auto& b : blocks) text += b;
  ScratchDirectory::Write("materials_defined.dat", text);
}

// nodes.dat with the given first line and node lines (blank lines pass through).
inline void Nodes(const std::string& first, const std::vector<std::string>& lines) {
  std::string text = first + "\nid x y z k word\n";
  for (const auto& l : lines) text += l + "\n";
  ScratchDirectory::Write("nodes.dat", text);
}

// mesh.dat with the given corner triples; an empty string is written as a blank line.
inline void Mesh(const std::vector<std::string>& corners) {
  std::string text = "mesh header 1\nmesh header 2\nmesh header 3\n";
  for (const auto& c : corners) text += c.empty() ? "\n" : "303 1 0 0 0 0 " + c + "\n";
  ScratchDirectory::Write("mesh.dat", text);
}

inline void Lines(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ScratchDirectory::Write(file, text);
}

}  // namespace surface_decks
