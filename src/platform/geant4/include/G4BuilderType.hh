/*
 * Sorts physics constructors by kind, from bUnknown 0 to bIons 8.
 */
#pragma once

enum G4BuilderType {
  bUnknown = 0,
  bTransportation,
  bElectromagnetic,
  bEmExtra,
  bDecay,
  bHadronElastic,
  bHadronInelastic,
  bStopping,
  bIons
};
