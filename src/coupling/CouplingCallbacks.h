#pragma once
// The participant's data access functions: each maps a coupling variable to the buffer of the
// global object that holds it, and throws std::runtime_error for a variable it does not serve.
//
//   input scalar   "density_in_" i, "mobility_in_" i, "temp_in_" i     species row i
//   input vector   "efield_in", "bfield_in", "momentum_density_in_" i
//   output scalar  "density_out_" i, "temp_out_" i
//   output vector  "efield_out", "bfield_out", "momentum_density_out_" i
//
// i counts the particle species from 0 and runs below the row count of speciesDensity; vectors
// are x, y, z per node. Every call writes a framed "Solver Read In <variable>" or "Solver Output
// <variable>" block to the log. The region only appears in the error text.

#include <string>

#include "platform/sysc/SystemCoupling.h"

sysc::InputScalarData getInputScalarData(const std::string& region, const std::string& variable);
sysc::InputVectorData getInputVectorData(const std::string& region, const std::string& variable);
sysc::OutputScalarData getOutputScalarData(const std::string& region, const std::string& variable);
sysc::OutputVectorData getOutputVectorData(const std::string& region, const std::string& variable);
