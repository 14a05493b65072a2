#pragma once
// What every toolkit header brings along: the basic types, strings, console streams and the
// exception report.

#include <algorithm>
#include <vector>

#include "G4Exception.hh"
#include "G4String.hh"
#include "G4Types.hh"
#include "G4ios.hh"
