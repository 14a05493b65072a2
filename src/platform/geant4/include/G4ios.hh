#pragma once
// The toolkit's console streams. They write to the process's standard output and error; a program
// silences the toolkit by detaching G4cout from its buffer (G4cout.rdbuf(nullptr)).

#include <ostream>

extern std::ostream G4cout;
extern std::ostream G4cerr;

#define G4endl std::endl
