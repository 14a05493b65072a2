#pragma once
// The build's banner, written at start-up and into the surface-charging history.

#include <string>

// "Plexa: Compiled on <date> at <time>".
std::string BuildBanner();
