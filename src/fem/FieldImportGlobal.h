#pragma once
// The imported time-harmonic fields on the global object: the records of "Field Import" lines
// (sim.fieldImports, visited in the order of sim.fieldImportNumbers) evaluated at mesh nodes.

#include <array>

class ReadNew;

// Points every record at the object's mesh nodes and gives each node its file point
// (AttachFieldImportNodes with FieldImportMatchTolerance), logging per file "Field Import " name
// ": " matched " of " node count " mesh nodes have a field point". The lookups below run it
// themselves when the node list has not been matched yet (or has changed size), so the source
// assembly needs no set-up call of its own.
void PrepareFieldImportNodes(ReadNew& r);

// The sums over every imported file of E [V/m] and of the magnetic field at mesh node `node` at
// time t [s]; zero without imports.
std::array<double, 3> ImportedElectricField(double t, int node);
std::array<double, 3> ImportedMagneticField(double t, int node);
