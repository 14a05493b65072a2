#pragma once
// The global simulation object as the result writers see it. The writers read plain views; these
// functions build them from the members of the global object in one place, so that a setting or a
// field-solver vector that moves is rewired here and nowhere else. A view borrows the members it
// points into: it stays valid while they are not resized.

#include "core/OutputViews.h"
#include "output/PreResults.h"

class ReadNew;

// Nodes, volume elements, boundary faces and bodies; this process's elements from its partition.
MeshView MeshViewOf(const ReadNew& r);

// The output settings of globalSim.dat and charge.call, with this process's rank.
OutputSettings OutputSettingsOf(const ReadNew& r);

// The field solver's node vectors of a record (r.fem must exist), stamped with resultTime when
// fluid cycles are coupled and with currentTime otherwise; the radiation tallies of the run.
FemRecordView FemRecordViewOf(const ReadNew& r);

// The magnetic field the pre-results show with mapped B-fields: the field solver's bField, which
// its initial-value step filled from the mapped triples.
NodeField PreResultBField(const ReadNew& r);

// Fills the field solver's eleven boundary-integral vectors for the record about to be written.
void PrepareBoundaryIntegrals(ReadNew& r);

// With transport on, fills the Transport column of the record about to be written: every node's
// volume-source value (its node form) at the master clock. The field record's view reads it.
void PrepareTransportColumn(ReadNew& r);
