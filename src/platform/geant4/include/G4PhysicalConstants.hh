#pragma once

#include <CLHEP/Units/PhysicalConstants.h>

using CLHEP::amu_c2;
using CLHEP::Avogadro;
using CLHEP::c_light;
using CLHEP::electron_mass_c2;
using CLHEP::eplus;
using CLHEP::pi;
using CLHEP::proton_mass_c2;
using CLHEP::twopi;
