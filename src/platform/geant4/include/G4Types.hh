#pragma once
// Basic numeric types of the toolkit interface.

#include <complex>

using G4double = double;
using G4float = float;
using G4int = int;
using G4long = long;
using G4bool = bool;
using G4complex = std::complex<double>;
