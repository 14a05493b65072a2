#pragma once
// Small helpers of the mesh tests: a captured log and hand-built meshes.

#include <ostream>
#include <sstream>
#include <string>

#include "driver/Log.h"
#include "mesh/MeshArrays.h"
#include "numerics/ParallelProblem.h"

// Points the log at a string for the lifetime of the object.
class LogCapture {
public:
  LogCapture() : saved_(logStream) { logStream = &text_; }
  ~LogCapture() { logStream = saved_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string str() const { return text_.str(); }
  int Count(const std::string& needle) const {
    const std::string s = text_.str();
    int n = 0;
    for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
    return n;
  }

private:
  std::ostringstream text_;
  std::ostream* saved_;
};

// The mesh arrays with the partition members, as the global object holds them.
struct TestProblem : ParallelProblem, MeshArrays {};

// The unit cube corners in hexahedron order.
inline NodeList UnitCubeNodes() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
}
