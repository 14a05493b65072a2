#pragma once
// Process-wide state of the thruster plume source: events of the plume beam, the ion scale of its
// surface tally, events of the current plume run, and whether a plume run is under way.

inline int plumeStatistics = 0;
inline double plumeIonScale = 1.0;
inline int plumeEventCount = 0;
inline bool plumeRunActive = false;
