#pragma once
// How a process's post-step action is invoked: `Forced` runs it on every step whichever process
// limited the step.

enum G4ForceCondition {
  InActivated,
  Forced,
  NotForced,
  Conditionally,
  ExclusivelyForced,
  StronglyForced
};
