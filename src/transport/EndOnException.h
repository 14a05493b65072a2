#pragma once
// Ends the process from inside a user action of the transport when an exception reached it: the
// toolkit cannot unwind through its own loops, and a tally left half-done must not be averaged
// into a result. Writes the exception's text, naming the action, to the log and to standard error
// and aborts the parallel job with status 1. Call only from a catch block.

void EndOnException(const char* where);
