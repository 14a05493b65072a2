#pragma once
// The layouts of the fluid result records: which quantities a fluid or cycle record holds, in
// which order each layout writes them (the "Simulation Update" table, the ElmerPost record, the
// HDF5 datasets), the declarations of the ElmerPost headers, and the record text itself. Plain
// functions of plain values; the femFluid writers gather the node values and pick the stream.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/MeshTypes.h"
#include "core/OutputFormat.h"
#include "output/ElmerPost.h"

// fluid<c>CHARGE_results.dat holds the instantaneous state, cycle<c>CHARGE_results.dat the
// averages of a window.
enum class FluidRecordKind { fluid, cycle };
enum class FluidLayout { table, elmer, h5 };

enum class FluidQuantity {
  temperature,          // [K]
  density,              // [kg/m^3]
  massRate,             // [cm^-3 s^-1] mass source over the particle mass
  heatRate,             // [K/s]
  chargeDensity,        // [C/m^3] fluid records of charged components only
  vx,                   // [m/s]
  vy,                   // [m/s]
  vz,                   // [m/s]
  potential,            // [V] cycle records of component 0 only
  electronDensity,      // [m^-3] cycle records of component 0 only
  electronTemperature,  // [eV] cycle records of component 0 only
};

// The table label of a quantity, which is also its dataset name in the HDF5 record.
std::string_view FluidQuantityName(FluidQuantity quantity);

// The quantities of one record of `component` in the order of the layout. The charge density
// stands after the heat rate in tables, after the density in ElmerPost records and last in HDF5
// records; the HDF5 record starts with the velocities.
std::vector<FluidQuantity> FluidRecordQuantities(FluidRecordKind kind, FluidLayout layout,
                                                 int component, bool charged);

// The declarations of line 1 of an ElmerPost header, each with its field width; their number of
// values is the header's degrees of freedom (a vector declaration counts three).
std::vector<ElmerVariable> FluidElmerDeclarations(FluidRecordKind kind, int component,
                                                  bool charged);
// "scalar: deposition" + k for k = 0 .. count - 1. These names overflow their fields, so each but
// the last carries one blank after it.
std::vector<ElmerVariable> DepositionElmerDeclarations(int count);
// The degrees of freedom of a fluid or cycle header.
int FluidElmerDofs(FluidRecordKind kind, int component, bool charged);

// One "Simulation Update" record: the head with t to twelve digits, then a row per node with its
// index, its coordinates and one value per column. columns[k][i] is column k at node i; a column
// shorter than the node list reads as 0 beyond its end.
void WriteFluidTableRecord(ResultStream& stream, double t, std::span<const std::string> labels,
                           std::span<const Point3> nodes,
                           std::span<const std::vector<double>> columns);
// One ElmerPost record: "#time" with the record number and t, then a line of the column values
// per node (an empty line per node when there are no columns).
void WriteFluidElmerRecord(ResultStream& stream, int record, double t, std::size_t nodeCount,
                           std::span<const std::vector<double>> columns);
