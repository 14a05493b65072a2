#pragma once
// F C^-1 on the root from a capacitance and a field matrix whose blocks every process of
// matrixInversionComm has computed in place (dense::SpreadSolve holding C^T and F^T): the full
// surface matrices never travel whole.

#include "core/ParallelProblem.h"

namespace dense {
class SpreadSolve;
}

// Collective over matrixInversionComm (processes outside it, or with no system, return at once);
// the system is used up. The root gets the w rows of F C^-1, the others nothing; logs as
// ParallelProblem::DenseTimesInverse does.
DenseMatrix SpreadTimesInverse(ParallelProblem& problem, dense::SpreadSolve* system);
