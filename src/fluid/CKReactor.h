#pragma once
// The zero-dimensional plasma reactor through which the fluid model reacts node by node. One per
// process, held by femFluid and reused for every node. So far it holds the electron settings that
// the fluid model's electron lookups read; the kinetics coupling fills them from its deck and adds
// the reactor's state and work arrays.

class CKReactor {
public:
  // 1 when the electrons are modelled by the particle model or by a fluid component, 0 when they
  // come from the background below (or from the reactor's own tracking).
  int electronsModelled = 0;
  int chemkinElectronEnvironment = 0;          // particle-model environment of the electrons
  int electronTracking = 0;                    // 1 with "Electron Tracking = Tracked"
  double electronBackgroundDensity = 0.0;      // [kg/m^3] electron mass x background density
  double electronBackgroundTemperature = 0.0;  // [K]
  bool verbose = false;                        // detailed log of the current calculation
};
