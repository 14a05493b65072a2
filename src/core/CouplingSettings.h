#pragma once
// System Coupling switches of charge.call. The four data-access switches are globals: the run
// registers the participant's matching callback when one is on.

inline bool syscScalarIn = false;
inline bool syscScalarOut = false;
inline bool syscVectorIn = false;
inline bool syscVectorOut = false;

// Coupling values that are kept and logged; nothing else reads them.
struct CouplingSettings {
  bool syscOverride = false;
  double overrideEndTime = 1e6;    // [s]
  double picCoupleEndTime = -1.0;  // [s]
};
