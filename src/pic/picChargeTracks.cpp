// Snapshots of the particles' last moves: PIC_track_<update>_.dat.

#include <fstream>
#include <sstream>
#include <string>

#include "core/OutputFormat.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "pic/picCharge.h"

// The root process writes its own slots from 0 up, without gathering other processes' particles: a
// species label, then the positions before and after the last push.
void picCharge::WriteParticleTrack() {
  ReadNew& r = sim;
  // A period of zero or less becomes 1, which keeps the modulo below from dividing by zero; a
  // period of 5 writes at updates 5, 10, 15.
  const int interval = std::max(r.picSettings.picTrackOutPeriod, 1);
  if (updateCount % interval != 0 || worldRank != rootRank) return;
  const std::string name = "PIC_track_" + std::to_string(updateCount) + "_.dat";
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out) {
    ReportOutputFailure(name, "the file could not be opened");
    return;
  }
  const std::size_t count = std::min(
      static_cast<std::size_t>(std::max(r.picSettings.picTrackOutCount, 1)), particleCount);
  std::ostringstream text;  // the default format: six significant digits [m]
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    // Any species other than 1, or an index outside the environments, gets the proton label.
    const bool electrons = k < environments.size() && environments[k].species == 1;
    text << (electrons ? "e- " : "proton ") << previousPositionX[i] << " " << previousPositionY[i]
         << " " << previousPositionZ[i] << " " << positionX[i] << " " << positionY[i] << " "
         << positionZ[i] << '\n';
  }
  out << text.str();
  // Closing flushes the buffered text, so a late write error shows in the test below.
  out.close();
  if (!out) ReportOutputFailure(name, "writing failed");
}
