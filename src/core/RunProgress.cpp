/*
 * Defines the run's shared counters and a trace writer that is silent unless verbose is exactly 1.
 */
#include "core/RunProgress.h"

#include <ostream>

#include "core/Log.h"
#include "core/ReadNew.h"

int outputRecordCount = 0;
int globalStepCounter = 0;

void Trace(const ReadNew& r, const char* line) {
  if (r.verbose == 1) *logStream << line << '\n';
}
