#pragma once
// The toolkit's units: CLHEP's (millimetre, nanosecond, MeV, positron charge, megavolt).

#include <CLHEP/Units/SystemOfUnits.h>

using CLHEP::cm;
using CLHEP::cm2;
using CLHEP::cm3;
using CLHEP::deg;
using CLHEP::eplus;
using CLHEP::eV;
using CLHEP::g;
using CLHEP::GeV;
using CLHEP::keV;
using CLHEP::kg;
using CLHEP::km;
using CLHEP::m;
using CLHEP::m2;
using CLHEP::m3;
using CLHEP::megavolt;
using CLHEP::meter;
using CLHEP::MeV;
using CLHEP::mg;
using CLHEP::mm;
using CLHEP::mm2;
using CLHEP::mm3;
using CLHEP::mole;
using CLHEP::mrad;
using CLHEP::nanometer;
using CLHEP::nm;
using CLHEP::ns;
using CLHEP::rad;
using CLHEP::s;
using CLHEP::second;
using CLHEP::TeV;
using CLHEP::um;
using CLHEP::volt;
