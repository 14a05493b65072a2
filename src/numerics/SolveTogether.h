#pragma once
// BiCGstab(l) on one distributed matrix for several right-hand sides at once, for systems that
// share a matrix (the three field components of one potential). The solves run in lockstep: each
// product is made for every system that waits on one in a single pass over the matrix, and each
// system keeps its own iterates, stopping test and iteration count, exactly as when solved alone
// with ParallelProblem::BiCGstabLDistributed. Collective over the problem's communicator.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/SolveResult.h"

class ParallelProblem;
class SparseMatrix;

// Solves A x[s] = b[s] for every s, each x[s] the initial guess and overwritten as
// BiCGstabLDistributed overwrites it; A must hold its row structure. The log lines of the
// solves are those of the solves one after the other: before system s's lines, heading(s) runs
// (to write what the caller writes before a solve).
std::vector<SolveResult> BiCGstabLTogether(ParallelProblem& problem, const SparseMatrix& A,
                                           const std::vector<std::vector<double>*>& x,
                                           const std::vector<const std::vector<double>*>& b, int l,
                                           const std::function<void(std::size_t)>& heading);
