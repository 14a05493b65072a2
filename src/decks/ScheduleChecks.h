#pragma once
// Checks of the charge.call schedule. Each writes its reasons to the log and returns false.

class ReadNew;

// Refuses a deck the run could not follow without dividing by zero or reading past a list: an
// output period of 0 or below, interval, size and output lists of different lengths, conductive
// scaling without a positive "Conductive Steps", particle flux without energy bins, and a fluid
// run without fluid step sizes. Runs
// after the main pass and its closing steps (the fluid schedule may be copied from the run's).
// When a format error ended the pass, that error is the reason given.
// Every process reaches the same verdict from the same decks.
bool CheckCallSchedule(const ReadNew& r);

// Whether the schedule suits coupled fluid cycles: one interval, one size, one output period, and
// a fluid step longer than the RF cycle time times "Fluid_Max_Iterations".
bool CheckFluidRfDeck(const ReadNew& r);
