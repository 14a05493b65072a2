#pragma once
// Writer of the solution files; only the root process has one. It keeps the output form chosen in
// globalSim.dat until the writers are built.

class SolutionWriter {
public:
  explicit SolutionWriter(bool binary) : binary(binary) {}
  bool binary;
};
