#pragma once
// The particle-in-cell plasma model.

class picCharge {};
