#pragma once
// The solution file femCHARGE_results.h5: at every output of the field-solver table writer, one
// uncompressed, contiguous dataset "TimeStep_" + time ("%f") of {nodes, 15} doubles. The writer
// creates the file at set-up and opens it again for every record, which its close writes whole or
// not at all (H5CommitDriver), so that a run killed at any point leaves a file holding every
// record written before. (A file held open between records would be marked on disk as open for
// writing, which readers refuse.)

#include <memory>
#include <span>
#include <string>

// One node of a solution record, fields in dataset column order.
struct NodeSolution {
  int node = 0;
  double x = 0.0, y = 0.0, z = 0.0;
  double potential = 0.0;
  double ex = 0.0, ey = 0.0, ez = 0.0;
  double jx = 0.0, jy = 0.0, jz = 0.0;
  double sigma = 0.0;
  double arcNode = 0.0;
  double energyDens = 0.0;
  double chargeDens = 0.0;
};
inline constexpr int nodeSolutionFields = 15;

class SolutionWriter {
public:
  // mode true: HDF5 solution file femCHARGE_results.h5; false: the name ends in ".dat" and the
  // writer is never opened.
  explicit SolutionWriter(bool mode);
  ~SolutionWriter();
  SolutionWriter(const SolutionWriter&) = delete;
  SolutionWriter& operator=(const SolutionWriter&) = delete;

  bool Mode() const { return mode; }
  const std::string& FileName() const { return fileName; }
  bool IsOpen() const { return opened; }

  // Creates the file, truncating any of that name.
  void Open();
  // Writes one dataset named after t. A name already in the file (times equal to six decimals,
  // as in discharge iterations) gets the suffix "_1", "_2", … so that no record is lost. Returns
  // the name written, empty when nothing was written (failures are reported once in the log).
  std::string Write(double t, std::span<const NodeSolution> records);

  // "TimeStep_" + t formatted with "%f".
  static std::string DatasetName(double t);

private:
  bool mode;
  std::string fileName;
  bool opened = false;
};

// The writer of the run, created by the root after line 1 of globalSim.dat.
extern std::unique_ptr<SolutionWriter> solutionWriter;
