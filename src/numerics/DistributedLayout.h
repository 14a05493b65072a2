#pragma once
// Builds the distributed layout of a ParallelProblem from a node-node pattern and a node -> part
// map: ownership lists, halo lists, position maps, the row pattern and the exchange maps (local
// indices, ghost slots, send slots, send buffers), as seen from this process (ComputeIndex).
// The partition of the volume mesh ends with these steps; tests and benchmarks use it with
// hand-made partitions.

#include <vector>

#include "core/ParallelProblem.h"

// rows[i]: the column nodes of node i in slot order (itself included; also its neighbour list).
// parts[i]: the part of node i, 0 .. partCount - 1. Sets nodePart, nodeOwner, ownedNodes,
// haloNodes, the owned and halo position maps, the row pattern, localNodeIndex, localIndexNodes,
// ghostSlotMaps, ghostSlotNodes, sendNodeSlots, sendSlotMaps and sendBuffers, and, with more than
// one part, whole-vector syncSendBuffers. partCount must be set.
void BuildDistributedLayout(ParallelProblem& problem, const std::vector<std::vector<int>>& rows,
                            const std::vector<int>& parts);

// Only the exchange maps (localNodeIndex ... sendBuffers) from nodeOwner and the row pattern.
void BuildExchangeMaps(ParallelProblem& problem);
