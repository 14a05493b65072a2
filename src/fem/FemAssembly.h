#pragma once
// Finite-element assembly kernels of the field solver: the consistent mass matrix, the lumped node
// mass, the conduction (potential) matrix with its Dirichlet rows and the symmetric diagonal
// scaling. Plain functions of the mesh arrays and the partition so that tests and benchmarks can
// run them without the global object.
//
// Every loop walks this process's owned nodes (ownedNodes[me] order), each node's
// ownedNodeElements and each element's nodes, with one running index into the coefficient lists.

#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

// massMatrix(i, j) += M over the owned rows. The matrix must have its distributed layout.
void AssembleMassRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                      SparseMatrix& massMatrix);

// The conductivity and permittivity the potential matrix sees.
struct PotentialMaterials {
  const std::vector<double>& elementConductivity;
  const std::vector<double>& nodeConductivity;
  const std::vector<double>& arcNode;
  const std::vector<double>& elementPermittivity;
  bool conductiveScaling = false;
  double conductionScale = 1.0;
};

// The conductivity of the pair (node i, element e): the discharge blend (1 - a_i) s_e + a_i s_i,
// raised by the conduction scale below 1 S/m under Conductive Scaling and then held at 1e7.
double PairConductivity(const PotentialMaterials& materials, int node, int element);

// potentialMatrix(i, j) += K (sigma dt + eps_e) over the owned rows, K = Kxx + Kyy + Kzz.
void AssemblePotentialRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const PotentialMaterials& materials, double dt,
                           SparseMatrix& potentialMatrix);

// Each listed node's row becomes the identity row; the columns of those nodes in other rows keep
// their values (so the matrix is not symmetric).
void SetDirichletRows(SparseMatrix& matrix, const std::vector<int>& dirichletNodes);

// Symmetric diagonal scaling of the owned rows: root = sign(a_ii) sqrt|a_ii|, column =
// 1 / sqrt|a_ii|, row = 1 / root; the column vector's halo entries are brought up to date
// (SyncNodeVector mode 1, collective over problemComm), then the matrix takes row as its row scale
// for the owned nodes and the whole column vector as its column scale. The three vectors are
// sized to the matrix size when shorter. Owned nodes whose diagonal is zero are returned (and
// left unscaled) instead of being divided by; the list is empty on success.
std::vector<int> ScaleSymmetricDiagonal(SparseMatrix& matrix, ParallelProblem& problem, int me,
                                        std::vector<double>& root, std::vector<double>& column,
                                        std::vector<double>& row);

// nodeMass[i] += the row sum of the consistent mass matrix (the integral of node i's shape
// function) for the nodes this process owns, from the coefficient lists. nodeMass must have the
// node count.
void AccumulateLumpedMass(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                          std::vector<double>& nodeMass);
