// femFluid's assembly members: the kernels of FluidAssembly.h on the global object's mesh,
// partition and deck, for one component.

#include <cstddef>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fluid/FluidAssembly.h"
#include "fluid/femFluid.h"

namespace {

// Binds the shared assembly kernels to the global sim object. The assembly members pass sim as
// both mesh and partition, add the process's compute index and the data of one component, and let
// the kernel fill a member matrix. Both material variants write materialMatrix, and the
// compressible and velocity-advection members both write compressibleMatrix, so such a matrix
// holds the form that was assembled last. The vector helpers fill the nodes this process owns and
// leave 0 elsewhere.
std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

const std::vector<FluidMaterial>& MaterialsOf(int component) {
  // Being static, the empty list outlives the call, so the returned reference stays valid for a
  // component without a materials entry. A negative component turns into a huge index and ends
  // here too.
  static const std::vector<FluidMaterial> none;
  return U(component) < sim.fluidSettings.fluidMaterials.size()
             ? sim.fluidSettings.fluidMaterials[U(component)]
             : none;
}

}  // namespace

void femFluid::AssembleConvectionMatrix(int component, int kind) {
  ReadNew& r = sim;
  TransportForm form;
  // Declared outside the branch because form keeps its address until the kernel has run; inside
  // the branch the pointer would dangle.
  std::vector<double> diffusion;
  if (kind == 1) {
    form.axes = BiasedAxes(r.fluidSettings.convectiveBiasOn, r.fluidSettings.convectiveBias);
    form.convectionFreeRows = &r.adaptiveLayers.adaptNewNodes;
    // Accelerated cycles diffuse at least with convectionCoefficient.
    diffusion = ElementMaterialValues(r, r.femSettings.bodies, MaterialsOf(component), false);
    if (acceleratedMode) {
      for (double& d : diffusion) {
        // The coefficient is a floor, not an addend: with 0.5, an element value of 0.2 becomes 0.5
        // and 0.8 stays.
        if (convectionCoefficient > d) d = convectionCoefficient;
      }
    }
    form.elementDiffusion = &diffusion;
  }
  AssembleTransportRows(r, r, Me(), velocity[U(component)], form, convectionMatrix);
}

void femFluid::AssembleMaterialMatrix(int component) {
  AssembleDiffusionRows(sim, sim, Me(),
                        WithShockViscosity(ElementMaterialValues(sim, sim.femSettings.bodies,
                                                                 MaterialsOf(component), false)),
                        materialMatrix);
}

void femFluid::AssembleMaterialMatrixNonlinear(int component) {
  AssembleDiffusionRows(sim, sim, Me(),
                        WithShockViscosity(ElementMaterialValues(sim, sim.femSettings.bodies,
                                                                 MaterialsOf(component), true)),
                        materialMatrix);
}

std::vector<double> femFluid::WithShockViscosity(std::vector<double> values) const {
  // Added only when there is one viscosity per element; an empty array, or one of another length,
  // leaves the material values unchanged.
  if (shockViscosity.size() == values.size()) {
    for (std::size_t e = 0; e < values.size(); ++e) values[e] += shockViscosity[e];
  }
  return values;
}

void femFluid::AssembleCompressibleMatrix(int component) {
  ReadNew& r = sim;
  if (!r.fluidSettings.fluidCompressible) {
    // The rows are reset rather than left alone, so that an incompressible fluid keeps no terms of
    // an earlier assembly.
    ResetOwnedMatrixRows(compressibleMatrix, r, Me());
    return;
  }
  AssembleTransportRows(r, r, Me(), velocity[U(component)], TransportForm{}, compressibleMatrix);
}

void femFluid::AssembleVelocityAdvection(int component, int axis) {
  AssembleAdvectionDiagonal(sim, sim, Me(), velocity[U(component)][U(axis)], axis,
                            compressibleMatrix);
}

void femFluid::ResetOwnedRows() { ResetOwnedMatrixRows(systemMatrix, sim, Me()); }

femFluid::NodeVector femFluid::AddOwned(NodeVector a, NodeVector b) const {
  NodeVector sum(a.size(), 0.0);
  for (const int n : OwnedNodesOf(sim, Me())) sum[U(n)] = a[U(n)] + b[U(n)];
  return sum;
}

femFluid::NodeVector femFluid::ScaleOwned(NodeVector x, double s) const {
  NodeVector scaled(x.size(), 0.0);
  for (const int n : OwnedNodesOf(sim, Me())) scaled[U(n)] = s * x[U(n)];
  return scaled;
}

std::vector<int> femFluid::ScaleByDiagonal(SparseMatrix& A, NodeVector& x, NodeVector& b,
                                           bool apply, NodeVector& s, NodeVector& c,
                                           NodeVector& r) {
  return ScaleByDiagonalRows(A, sim, Me(), x, b, apply, s, c, r);
}
