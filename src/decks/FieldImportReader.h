#pragma once
// Imported time-harmonic fields: the reader of the field files, the match of mesh nodes to the
// files' points and the sums over every imported file at a node. The kernels work on explicit
// records; FieldImportGlobal.h holds the entries on the global object.
//
// Field file: line 1 ignored; line 2 a word and the number of sections; then per section a line
// longer than 8 characters holding "Frequency" (a word and the frequency [Hz]) followed by one
// data line per point: a label and 15 numbers (x y z, then the sin and cos parts of Ex, Ey, Ez
// and of the magnetic field's x, y, z), each of the first 14 numbers followed by one separator
// character such as a comma. Every section lists the same points in the same order.

#include <array>
#include <istream>
#include <map>
#include <ostream>
#include <set>

#include "core/FieldImport.h"

// Reads record.name into the record. A file that does not open writes "Error opening " and the
// name to the log and clears record.status; so does a file whose line 2 gives no section count, a
// section line without a frequency or a data line without its 16 values (each with its line
// number). A section beyond the count of line 2, and data lines before the first section line,
// are reported and skipped; blank lines are skipped.
void ReadFieldImport(FieldImport& record);
// The same on an open stream, writing to `log`; false when the status was cleared.
bool ReadFieldImportStream(FieldImport& record, std::istream& in, std::ostream& log);

// The distance within which a file point belongs to a mesh node: 1e-6 of the larger of the
// nodes' bounding-box diagonal and their largest coordinate magnitude (so points written with
// seven significant digits still match), at least 1e-30.
double FieldImportMatchTolerance(const NodeList& nodes);
// Gives every mesh node the nearest file point within `tolerance` (the first in file order among
// equally near ones), -1 when there is none, and points the record at `nodes`. Returns the number
// of nodes that have a point.
int AttachFieldImportNodes(FieldImport& record, const NodeList& nodes, double tolerance);

// The sums of FieldImport::ElectricField and FieldImport::MagneticField over the records of
// `records` whose keys are in `order`, visited in that order (keys without a record add nothing).
std::array<double, 3> SumImportedElectricField(const std::map<int, FieldImport>& records,
                                               const std::set<int>& order, double t, int node);
std::array<double, 3> SumImportedMagneticField(const std::map<int, FieldImport>& records,
                                               const std::set<int>& order, double t, int node);
