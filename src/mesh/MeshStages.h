#pragma once
// Mesh stages that run on the global object outside the femCharge set-up stages.

// The re-read of charge.elmt after adaptive meshing: empties elementAreaX/Y/Z, nodeElements,
// elements and the tetrahedral decomposition, reads charge.elmt (never the saved copy, no copy
// written, no near-zero filter, no count check; "Error opening charge.elmt (Adapt)" and
// deckError when it cannot be opened), raises maxVolumeId to at least 2, then rebuilds
// nodeVolumeIds. Collective on computeComm (ends with a barrier).
void ReadAdaptedElements();
