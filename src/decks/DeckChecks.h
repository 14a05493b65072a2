#pragma once
// The deck checks against the mesh: what charge.call defined compared with what charge.bnd and
// charge.elmt reference and with the models globalSim.dat switched on.

class ReadNew;

// Runs the checks in their fixed order; the first that fails writes its lines to the log and the
// result is false. On the way it appends the "NoSource" volume source (once the bodies passed),
// clears strictCycles under coupled fluid cycles and collects movingNodes for mesh motion.
// femCharge::BasicChecks runs it on the global object.
bool DeckChecks(ReadNew& r);
