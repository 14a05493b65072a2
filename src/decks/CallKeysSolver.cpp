// charge.call keys of the linear solvers, the mesh options and conductive scaling.

#include <cstdint>
#include <string>

#include "core/FemSettings.h"
#include "core/InputText.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
constexpr auto kContinue = CallOutcome::Continue;

// The 0-based index of a number written from 1; wraps instead of overflowing on the lowest int,
// which names no boundary either way.
int OneBased(int number) { return static_cast<int>(static_cast<std::int64_t>(number) - 1); }

// BiCGstab(l) keeps 2(l + 1) node vectors and an l x l matrix per solve; degrees above this gain
// nothing and only cost memory (values of 2 to 8 are usual).
constexpr int largestPolynomial = 20;
}  // namespace

CallOutcome KeyPolynomial(ReadNew& r, const CallLine& line) {
  int degree = r.Polynomial;
  if (!CallValues(line.text, 2).Read(degree)) return kContinue;
  if (degree > largestPolynomial) {
    RefuseCallLine(r, line,
                   "Polynomial " + std::to_string(degree) + " is above " +
                       std::to_string(largestPolynomial) +
                       ", the largest BiCGstab(l) degree accepted");
    return kContinue;
  }
  r.Polynomial = degree;
  return kContinue;
}

CallOutcome KeyMaxIter(ReadNew& r, const CallLine& line) {
  int iterations = r.MaxIter;
  if (!CallValues(line.text, 2).Read(iterations)) return kContinue;
  if (iterations < 0) {
    RefuseCallLine(r, line, "MaxIter " + std::to_string(iterations) + " must be 0 or more");
    return kContinue;
  }
  r.MaxIter = iterations;
  return kContinue;
}

CallOutcome KeyTolerance(ReadNew& r, const CallLine& line) {
  double tolerance = r.Tolerance;
  if (!CallValues(line.text, 2).Read(tolerance)) return kContinue;
  // The solvers stop when the residual falls below it, and the sources divide by it.
  if (!(tolerance > 0.0)) {
    RefuseCallLine(r, line, "Tolerance " + NumberText(tolerance) + " must be above 0");
    return kContinue;
  }
  r.Tolerance = tolerance;
  return kContinue;
}

CallOutcome KeyMinVolVal(ReadNew& r, const CallLine& line) {
  double volume = -1.0;
  ReadOne(volume, line, 2);
  if (volume > 0.0) r.minVolumeValue = volume;
  return kContinue;
}

CallOutcome KeyPrecondition(ReadNew& r, const CallLine& line) {
  std::string word;
  ReadOne(word, line, 2);
  r.Precondition = word.find("True") != std::string::npos;
  return kContinue;
}

CallOutcome KeyAdaptMesh(ReadNew& r, const CallLine& line) {
  const bool stackUp = line.Holds("StackUp");
  if (stackUp) r.meshSettings.adaptStackUpExit = true;
  r.meshSettings.adaptMesh = true;
  CallValues values(line.text, stackUp ? 4 : 3);
  values.Read(r.meshSettings.adaptLength);
  values.Read(r.meshSettings.adaptLayers);
  int position = 0;
  for (int boundary : values.ReadList<int>())
    r.meshSettings.adaptBoundaryOrder[OneBased(boundary)] = position++;
  std::ostream& log = *logStream;
  log << logFrame << '\n' << "Adaptive Meshing on Boundaries" << '\n';
  log << "Length: " << r.meshSettings.adaptLength << " "
      << "Layers: " << r.meshSettings.adaptLayers << '\n';
  log << logFrame << '\n' << '\n';
  return kContinue;
}

CallOutcome KeyAdaptLimit(ReadNew& r, const CallLine& line) {
  ReadOne(r.meshSettings.adaptLimit, line, 2);
  WriteBlockA(*logStream, "Adaptive Mesh Limit: ", r.meshSettings.adaptLimit);
  return kContinue;
}

CallOutcome KeyConductiveScaling(ReadNew& r, const CallLine&) {
  r.femSettings.conductiveScaling = true;
  WriteBlockA(*logStream, "Using Conductive Scaling ", "for quasistatic simulations");
  return kContinue;
}

CallOutcome KeyConductiveSteps(ReadNew& r, const CallLine& line) {
  ReadOne(r.femSettings.conductiveSteps, line, 3);
  WriteBlockA(*logStream, "Using ", r.femSettings.conductiveSteps, " Conductive Steps");
  return kContinue;
}
