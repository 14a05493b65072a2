#pragma once
// Physical constants shared by every model. Some models write their own literal where their
// formula was derived with a different rounding; those stay local to the model.

inline constexpr double elementaryCharge = 1.60217662e-19;     // [C]
inline constexpr double electronMass = 9.10938356e-31;         // [kg]
inline constexpr double protonMass = 1.6726219e-27;            // [kg]
inline constexpr double speedOfLight = 299792458.0;            // [m/s]
inline constexpr double vacuumPermittivity = 8.8541878128e-12; // [F/m]
inline constexpr double piValue = 3.14159265;                  // the program's own rounding of pi
inline constexpr double eulerNumber = 2.71828;                 // the program's own rounding of e
inline constexpr double kelvinPerEv = 11604.525;               // [K/eV]
