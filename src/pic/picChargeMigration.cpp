// Particle migration between the particle processes and the sums over them.
//
// A particle lives on the process that owns its element. After a push each process marks the
// particles that left its elements as dead slots and lists their new owners; the lists are
// exchanged (their lengths first), every receiver makes room for what it will get, and then each
// particle travels as two blocking messages in an order every process computes alike.

#include <mpi.h>

#include <array>
#include <ostream>
#include <vector>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "pic/PicMessages.h"
#include "pic/picCharge.h"

namespace {

constexpr int particleDoubles = 15;
constexpr int particleInts = 4;

}  // namespace

int PicProcessCount() {
  int size = 1;
  if (computeComm != MPI_COMM_NULL) MPI_Comm_size(computeComm, &size);
  return size;
}

void SumOverPicRanks(std::vector<double>& v) {
  if (PicProcessCount() == 1) return;
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(v.size()), MPI_DOUBLE, MPI_SUM,
                computeComm);
}

void ReduceToPicRoot(std::vector<double>& v) {
  if (PicProcessCount() == 1) return;
  const int count = static_cast<int>(v.size());
  if (ComputeIndex() == 0) {
    MPI_Reduce(MPI_IN_PLACE, v.data(), count, MPI_DOUBLE, MPI_SUM, 0, computeComm);
  } else {
    MPI_Reduce(v.data(), nullptr, count, MPI_DOUBLE, MPI_SUM, 0, computeComm);
  }
}

void picCharge::MigrateParticles() {
  const int processes = PicProcessCount();
  if (processes == 1) return;
  const int me = static_cast<int>(ComputeIndex());

  // The leaving particles of this process, in slot order, and their new owners.
  std::vector<std::size_t> leaving;
  std::vector<int> destinations;
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] == 0 || element[i] < 0) continue;
    const int owner = PicOwnerOf(element[i]);
    if (owner == me || owner < 0 || owner >= processes) continue;
    const auto k = static_cast<std::size_t>(environmentIndex[i]);
    if (k < liveCount.size()) liveCount[k] -= 1.0;
    alive[i] = 0;
    leaving.push_back(i);
    destinations.push_back(owner);
  }

  std::vector<std::vector<int>> lists(static_cast<std::size_t>(processes));
  std::size_t incoming = 0;
  SweepLists(destinations, me, processes, [&](int s, std::vector<int>& list) {
    if (s != me) {
      for (const int d : list) incoming += d == me ? 1 : 0;
    }
    lists[static_cast<std::size_t>(s)].swap(list);
  });

  // Room for every particle that arrives, decided for all before any is sent: a process that
  // could not hold them would otherwise lose them.
  const std::uint64_t needed = static_cast<std::uint64_t>(particleCount) + incoming;
  int fits = needed <= maxParticleSlots ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &fits, 1, MPI_INT, MPI_MIN, computeComm);
  if (fits == 0) {
    for (const std::size_t i : leaving) {
      alive[i] = 1;
      const auto k = static_cast<std::size_t>(environmentIndex[i]);
      if (k < liveCount.size()) liveCount[k] += 1.0;
    }
    *logStream << "Particle migration skipped: a process cannot take the particles sent to it"
               << " within the limit of " << maxParticleSlots << " slots" << '\n';
    return;
  }
  if (needed > Capacity()) ResizeSlots(static_cast<std::size_t>(GrownCapacity(Capacity(), needed)));

  for (int s = 0; s < processes; ++s) {
    const std::vector<int>& list = lists[static_cast<std::size_t>(s)];
    for (std::size_t k = 0; k < list.size(); ++k) {
      TransferParticle(s == me ? leaving[k] : 0, s, list[k]);
    }
  }
}

void picCharge::TransferParticle(std::size_t index, int source, int destination) {
  const int me = static_cast<int>(ComputeIndex());
  if (source == destination) return;
  if (me == source) {
    const std::size_t i = index;
    const std::array<double, particleDoubles> doubles{positionX[i],
                                                      positionY[i],
                                                      positionZ[i],
                                                      velocityX[i],
                                                      velocityY[i],
                                                      velocityZ[i],
                                                      mass[i],
                                                      charge[i],
                                                      weight[i],
                                                      previousVelocityX[i],
                                                      previousVelocityY[i],
                                                      previousVelocityZ[i],
                                                      particleFieldX[i],
                                                      particleFieldY[i],
                                                      particleFieldZ[i]};
    const std::array<int, particleInts> ints{environmentIndex[i], pendingNormalize[i], element[i],
                                             1};
    MPI_Send(doubles.data(), particleDoubles, MPI_DOUBLE, destination, 0, computeComm);
    MPI_Send(ints.data(), particleInts, MPI_INT, destination, 1, computeComm);
  } else if (me == destination) {
    std::array<double, particleDoubles> doubles{};
    std::array<int, particleInts> ints{};
    MPI_Recv(doubles.data(), particleDoubles, MPI_DOUBLE, source, 0, computeComm,
             MPI_STATUS_IGNORE);
    MPI_Recv(ints.data(), particleInts, MPI_INT, source, 1, computeComm, MPI_STATUS_IGNORE);
    // MigrateParticles has made room already; a lone transfer makes its own.
    if (!HasFreeSlots(1)) {
      ResizeSlots(static_cast<std::size_t>(GrownCapacity(Capacity(), particleCount + 1)));
      if (!HasFreeSlots(1)) {
        *logStream << "Particle migration: no slot left for a particle from process " << source
                   << " within the limit of " << maxParticleSlots << " slots" << '\n';
        return;
      }
    }
    const std::size_t i = particleCount;
    environmentIndex[i] = ints[0];
    pendingNormalize[i] = ints[1];
    element[i] = ints[2];
    alive[i] = ints[3];
    positionX[i] = doubles[0];
    positionY[i] = doubles[1];
    positionZ[i] = doubles[2];
    velocityX[i] = doubles[3];
    velocityY[i] = doubles[4];
    velocityZ[i] = doubles[5];
    mass[i] = doubles[6];
    charge[i] = doubles[7];
    weight[i] = doubles[8];
    previousVelocityX[i] = doubles[9];
    previousVelocityY[i] = doubles[10];
    previousVelocityZ[i] = doubles[11];
    particleFieldX[i] = doubles[12];
    particleFieldY[i] = doubles[13];
    particleFieldZ[i] = doubles[14];
    ++particleCount;
  }
}
