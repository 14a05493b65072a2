#pragma once
// The grammar of materials_defined.dat, shared by every reader of the file.
//
//   line 1: a word, then the material count
//   then per material a block of 17 or 18 lines:
//     name line: two words, then the material name
//     16 value lines: a label (not checked), then a real number: values 1 to 16
//     optional tribo line: holds "Tribo"; its second field is the constant tribo current, or,
//       when the line holds ".dat", the name of a tribo data file of (time, value) rows
//   A line after value 16 without "Tribo" is the next block's name line.
//
// Values 7 to 10 are the first yield form's b1, q1, b2, q2, or, under SEY form 2, the second
// form's coefficient of E^n, n, coefficient of E^(n-m) and m.
//
// Problems are logged as "<file> line <n>: <what>". Readers decide what a problem means for the
// run; the block structure (line counting) is kept past a bad value, so later blocks still read.

#include <iosfwd>
#include <string>
#include <vector>

struct SurfaceMaterial;

struct MaterialBlockOptions {
  int seyFormNumber = 1;           // 2 maps values 7 to 10 to the second yield form
  bool conductivityClamp = false;  // 1e-12 < conductivity <= 1e-8 becomes 1e-12
};

// Every block holds at least this many lines.
inline constexpr int shortestMaterialBlock = 17;

class MaterialDeck {
public:
  // Reads `in` whole (the file is small).
  MaterialDeck(std::istream& in, std::string fileName);

  // Line 1: the material count. False, after the reason, when it is missing, not a whole number,
  // or larger than the rest of the file can hold; a count of 0 or less means no materials.
  bool ReadCount(int& count, std::ostream& log);

  enum class Block {
    read,       // every line of the block was sound
    malformed,  // a line was unusable (logged); the block's lines were still consumed
    cutShort,   // the file ended inside the block (logged)
  };
  // The next block into `material` (which should be new): name, values with the conductor flag,
  // the clamp and the resistivity floor, and the tribo line with its data file.
  Block ReadBlock(SurfaceMaterial& material, const MaterialBlockOptions& options,
                  std::ostream& log);

  const std::string& FileName() const { return fileName_; }
  // The line (from 1) of value k (from 1) of the block read last; its name line is value 0's.
  std::size_t ValueLine(int k) const { return blockStart_ + static_cast<std::size_t>(k); }

private:
  bool Next(std::string& line);
  bool Refuse(std::ostream& log, const std::string& what) const;

  std::vector<std::string> lines_;
  std::size_t next_ = 0;        // index of the next line to read
  std::size_t blockStart_ = 0;  // line (from 1) of the name line of the block read last
  std::string fileName_;
};

// Appends the (time, value) rows of a tribo data file to `material.triboTable`; blank lines are
// skipped. False, after the reason, when a row does not start with two numbers.
bool ReadTriboRows(std::istream& in, const std::string& fileName, SurfaceMaterial& material,
                   std::ostream& log);
