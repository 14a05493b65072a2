/*
 * Tells whether a process competes to limit the step; zero means it does.
 */
#pragma once

enum G4GPILSelection { CandidateForSelection, NotCandidateForSelection };
