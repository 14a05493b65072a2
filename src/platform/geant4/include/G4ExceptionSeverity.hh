/*
 * Severity codes for G4Exception; their numeric order is no ranking, so compare by name.
 */
#pragma once

enum G4ExceptionSeverity {
  FatalException,
  FatalErrorInArgument,
  RunMustBeAborted,
  EventMustBeAborted,
  FatalDescription,
  JustWarning
};
