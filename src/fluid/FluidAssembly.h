#pragma once
// Finite-element matrices of the fluid transport equations on this process's owned rows, and the
// diagonal scaling of the fluid solves. Plain functions of the mesh arrays and the partition, so
// that tests and benchmarks run them without the global object; femFluid's members call them.
//
// The matrices are distributed (a row exists only on the owner of its node; its columns are the
// node's neighbours). Every routine first clears its target's owned rows, then adds one entry per
// (owned node j, element e of j, vertex m of e) in the walk of fem/OwnedWalk.h, reading the element
// coefficient lists with the walk's running index i:
//   S_x(i), S_y(i), S_z(i)  the integrals of N_j dN_m/dx, dN_m/dy, dN_m/dz (coefficients.ShapeGrad)
//   G(i)                    the integral of grad N_j . grad N_m (coefficients.Stiffness)
// Applied to a node field phi, sum_m u(m) . S(i) phi(m) is the Galerkin form of div(phi u) with u
// interpolated at the nodes, and sum_m G(i) phi(m) that of -laplacian(phi).

#include <array>
#include <unordered_set>
#include <vector>

#include "core/FluidSettings.h"
#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

using AxisVectors = std::array<std::vector<double>, 3>;  // x, y, z node vectors

// The terms of a transport matrix. Plain convection is every axis with no exclusions and no
// diffusion; the biased form may keep one axis, drops convection on the excluded rows and adds
// the element diffusion.
struct TransportForm {
  std::array<bool, 3> axes{true, true, true};
  const std::unordered_set<int>* convectionFreeRows = nullptr;  // rows keeping only diffusion
  const std::vector<double>* elementDiffusion = nullptr;        // per element [m^2/s]; null: none
};

// The axes a biased transport matrix convects along for a "Convective Bias" axis value: 1 is x,
// 2 is y, any other value z; all three without the switch.
std::array<bool, 3> BiasedAxes(bool convectiveBiasOn, int convectiveBiasAxis);

// Clears the owned rows: every slot of the distributed layout becomes 0; a matrix in hash mode has
// each owned node's row emptied.
void ResetOwnedMatrixRows(SparseMatrix& matrix, const ParallelProblem& problem, int me);

// matrix(j, m) = sum over the walk of E(j) sum_axes u_a(m) S_a(i) + D(e) G(i), with E(j) = 0 on the
// convection-free rows and 1 elsewhere, D(e) the element diffusion (0 without one).
void AssembleTransportRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const AxisVectors& u, const TransportForm& form, SparseMatrix& matrix);

// The compression work of a temperature transported by `form`'s convection: for every owned row j,
// matrix(j, j) += weight E(j) sum over the walk of sum_axes u_a(m) S_a(i), the Galerkin integral
// of N_j div(u) taken at T(j) (E(j) and the axes as in AssembleTransportRows). The transport matrix
// carries div(T u) = u . grad T + T div u; with weight -(2 - gamma) dt, the two together advance an
// ideal gas of heat capacity ratio gamma: u . grad T + (gamma - 1) T div u.
void AddDivergenceDiagonal(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const AxisVectors& u, const TransportForm& form, double weight,
                           SparseMatrix& matrix);

// out[j] += weight sum over the walk of phi(m) sum_axes u_a(m) S_a(i) on every owned row j: the
// Galerkin form of div(phi u) as a vector, with phi and u interpolated at the nodes. Without phi
// (null), phi is 1: the Galerkin integral of N_j div(u). Other entries are left as they are.
void AddFluxDivergence(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                       const std::vector<double>* phi, const AxisVectors& u, double weight,
                       std::vector<double>& out);

// The shock viscosity [m^2/s] of every element, from node values over its nodes:
//   quadratic h^2 max(0, -div u) + linear h s (p_max - p_min) / (p_max + p_min),
// with div u the mean of nodeDivergence [1/s], s the largest signalSpeed [m/s] (sound and flow),
// p_max and p_min the extremes of the node pressures and h the mean node spacing. A compressing
// flow steepens into shocks thinner than a cell, and a jump makes the Galerkin scheme ring from
// node to node; the viscosity spreads a shock over a few cells and damps the ringing. In smooth
// flow both terms are of second order in the cell size: negligible where the flow is resolved.
struct ShockCoefficients {
  double quadratic = 0.0;
  double linear = 0.0;
};
std::vector<double> ShockViscosity(const MeshArrays& mesh,
                                   const std::vector<double>& nodeDivergence,
                                   const std::vector<double>& pressure,
                                   const std::vector<double>& signalSpeed,
                                   const ShockCoefficients& coefficients);

// matrix(j, m) = sum over the walk of d(e) G(i).
void AssembleDiffusionRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const std::vector<double>& elementDiffusion, SparseMatrix& matrix);

// Only the diagonal: matrix(n, n) = sum over every element e with a vertex k at the owned node n
// and every vertex l (node m) of e of the integral of N_k dN_l/dx_axis times v(m). The lumped
// Galerkin derivative of v along `axis`; other entries are cleared.
void AssembleAdvectionDiagonal(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                               const std::vector<double>& v, int axis, SparseMatrix& matrix);

// Per element the value of its material's "Fluid Material" pair (the material is the second entry
// of the Body line of the element's volume): the first (kinematic) or the second (thermal). An
// element without a body, or whose material has no pair, takes the pair's defaults.
std::vector<double> ElementMaterialValues(const MeshArrays& mesh,
                                          const std::vector<std::vector<int>>& bodies,
                                          const std::vector<FluidMaterial>& materials,
                                          bool kinematic);

// Diagonal scaling of a solve A x = b with the stored diagonal d of each owned row n:
//   s[n] = d / sqrt|d| (the sign of d), c[n] = 1 / sqrt|d|, r[n] = 1 / s[n];
// r is brought up to date at this process's halo nodes. With `apply`, b[n] *= c[n] and x[n] *= s[n]
// on the owned rows, the row scales of the owned rows become c and every column scale r, so that
// the scaled system (C A R) y = C b has a unit diagonal and x = R y. The column scale carries the
// sign, which keeps C b and C A on the same footing when a diagonal is negative. s, c and r are
// sized to the matrix when shorter. Owned rows whose diagonal is zero or not finite keep factors 1
// and are returned. Collective over the problem communicator.
std::vector<int> ScaleByDiagonalRows(SparseMatrix& A, ParallelProblem& problem, int me,
                                     std::vector<double>& x, std::vector<double>& b, bool apply,
                                     std::vector<double>& s, std::vector<double>& c,
                                     std::vector<double>& r);

// After a scaled solve: x[n] /= s[n] on the owned rows, every scale of A back to 1, and x made
// whole from its owners. Collective over the problem communicator.
void UndoDiagonalScaling(SparseMatrix& A, ParallelProblem& problem, int me,
                         const std::vector<double>& s, std::vector<double>& x);

// The smallest node, over the processes of the problem, among the rows ScaleByDiagonalRows left
// unscaled, or -1 when every process scaled all its rows. Collective over the problem
// communicator.
int FirstUnscaledNode(const ParallelProblem& problem, const std::vector<int>& unscaledRows);
