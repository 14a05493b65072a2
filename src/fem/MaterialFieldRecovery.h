#pragma once
// The nodal field of a conduction step, -grad phi at the nodes, recovered material by material.
//
// The potential's gradient jumps where the material changes: its normal part by the ratio of the
// permittivities, and by the charge a conduction current leaves on the interface. One projection
// with the consistent mass matrix over such a jump spreads the jump over the nodes around it,
// several elements deep, so that a layer a few elements thick has no right node at all. Each
// material's field is therefore projected on its own:
// - a node on an interface (its elements of two materials or more) has one value on each side:
//   the mean of its side's element gradients weighted by the node's shape-function integral over
//   each element. It takes the mean of its sides' values with the same weights, a value between
//   them (the whole of its shape function's integral, as the lumped projection);
// - every other node lies inside one material; their field is the consistent-mass projection in
//   which each material ends at its interface nodes, held there at its own side's value.
// A mesh of one material has no interface node: its field is the consistent-mass projection over
// the whole mesh, as before.
//
// Materials: elements are of one material when their volumes' Body lines name the same material
// (each volume its own without Body lines) and their permittivities are equal (a layer element of
// adaptive meshing takes the permittivity of the dielectric it covers).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

// The matrix and row scale of the three gradient solves, and their right-hand sides.
struct GradientSystem {
  SparseMatrix& matrix;
  const std::vector<double>& rowScale;
};

class MaterialFieldRecovery {
public:
  // Fills g (three node vectors of zeros on entry) with the right-hand sides of the gradient
  // solves and L with the lumped Laplacian of phi (as AddGradientRows), over this process's owned
  // rows, and returns the system to solve with them: the field at owned node i is the solution
  // times the returned row scale. `bodies` (null: every volume is a material of its own) are the
  // Body entries per volume index: source, material, .... Collective over problemComm when the
  // mesh has more than one material.
  GradientSystem Prepare(const MeshArrays& mesh, ParallelProblem& problem, int me,
                         const std::vector<std::vector<int>>* bodies,
                         const std::vector<double>& elementPermittivity, SparseMatrix& massMatrix,
                         const std::vector<double>& massColumnScale,
                         const std::vector<double>& massRowScale,
                         const std::vector<double>& nodeMass, const std::vector<double>& phi,
                         std::vector<std::vector<double>>& g, std::vector<double>& L);

  // Forgets what was built for the mesh (after the mass matrix is built anew).
  void Reset() { *this = MaterialFieldRecovery{}; }

  // The material of every element (numbered from 0) and their count, as of the last Prepare.
  const std::vector<int>& ElementMaterials() const { return material_; }
  int MaterialCount() const { return materialCount_; }

private:
  // What the materials are built from: the last Prepare's inputs.
  std::vector<double> permittivity_;
  std::vector<std::vector<int>> bodies_;
  bool withBodies_ = false;
  std::size_t elementCount_ = 0;
  std::uint32_t size_ = 0;

  std::vector<int> material_;  // per element
  int materialCount_ = 0;
  // Per node: its position in interfaceMaterials_, or -1 inside one material.
  std::vector<int> interfaceIndex_;
  std::vector<std::vector<int>> interfaceMaterials_;  // per interface node, ascending
  std::size_t sidesPerNode_ = 0;                      // the most materials at one node
  // The mass matrix with the rows and columns of the interface nodes those of the identity,
  // scaled symmetrically.
  SparseMatrix matrix_;
  std::vector<double> root_, column_, row_;

  bool Current(const MeshArrays& mesh, const std::vector<std::vector<int>>* bodies,
               const std::vector<double>& elementPermittivity, std::uint32_t size) const;
  void Build(const MeshArrays& mesh, ParallelProblem& problem, int me,
             const std::vector<std::vector<int>>* bodies,
             const std::vector<double>& elementPermittivity, const SparseMatrix& massMatrix);
};
