#pragma once
// Strings of the toolkit interface: standard strings.

#include <string>

using G4String = std::string;
