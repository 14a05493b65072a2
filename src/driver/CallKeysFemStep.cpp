// charge.call keys of the field solver's steps: charge tracking and the DC bias.

#include "driver/CallKeyHandlers.h"
#include "driver/CallKeys.h"
#include "driver/Log.h"
#include "driver/ReadNew.h"

CallOutcome KeyFemChargeTracking(ReadNew& r, const CallLine&) {
  r.femChargeTracking = true;
  return CallOutcome::Continue;
}

// "DC_Bias = 20": the number after the key and "="; a line without a number leaves the bias.
CallOutcome KeyDcBias(ReadNew& r, const CallLine& line) {
  CallValues values(line.text, 2);
  double bias = 0.0;
  if (values.Read(bias)) {
    r.dcBias = bias;
    WriteBlockB(*logStream, "Direct Current Bias ", r.dcBias);
  }
  return CallOutcome::Continue;
}
