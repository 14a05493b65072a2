#pragma once
// Radiation-transport run control (reached as ReadNew::G4Control).

class G4Control {};
