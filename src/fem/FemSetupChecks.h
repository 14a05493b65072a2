#pragma once
// Set-up checks and readers of the field solver that need no global object: the comparison of the
// "SurfCharge" boundaries with the boundaries surface charging knows, and the initial values of
// fem_initial.dat.

#include <cstddef>
#include <istream>
#include <ostream>
#include <set>
#include <vector>

#include "core/DeckConditions.h"

class femCharge;

// Every "SurfCharge" boundary (boundary number = index + 1) must be one of
// `surfaceChargingBoundaries` and the counts must match; otherwise the framed error and false.
bool CompareSurfChargeBoundaries(const std::vector<DeckCondition>& boundaryConditions,
                                 const std::set<int>& surfaceChargingBoundaries, std::ostream& log);

// fem_initial.dat: line k gives node k: 11 numbers (8 with ElmerPost output), the last four the
// potential and Ex, Ey, Ez. Lines past the node vectors are ignored; a line with too few numbers
// or a value that is not a finite number leaves its node at its start values; the first such line
// and their count are named on the console. Returns the number of nodes set.
std::size_t ReadInitialValues(std::istream& in, bool elmerOutput, femCharge& fem,
                              std::ostream& log);

// A mapped B field must give one row per node: otherwise "Mapped BFields: <rows> rows for <nodes>
// nodes" and false (a deck error).
bool CheckMappedBField(bool mappedBField, std::size_t rows, int nodeCount, std::ostream& log);
