#pragma once

#include <CLHEP/Vector/Rotation.h>

using G4RotationMatrix = CLHEP::HepRotation;
