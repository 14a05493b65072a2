#pragma once
// The capacitance and field matrices of a surface built where the solve that applies the inverse
// of one to the other reads them.

#include "surface/SurfacePotentials.h"

namespace dense {
class SpreadSolve;
}

// The full capacitance and field matrices, C and F, as their transposes, each process computing
// the entries of its own blocks of `system` (nullptr on a process outside it, which only keeps
// its share of the generator's draws): solving with 'N' gives (F C^-1)^T. Logs as BuildMatrices
// does, each process its own bad pairs; collective over the surface's problemComm (when set),
// which learns of a bad pair on any process through matrixError.
void BuildSpreadMatrices(ReadNew::SurfacePotentials& s, int w, dense::SpreadSolve* system);
