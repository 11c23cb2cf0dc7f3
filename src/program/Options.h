#pragma once
// The command line: a few optional switches for the people who run the tool
// across many machines. Without any, the run is the one it always was.
#include <optional>
#include <string>
#include <vector>

#include "program/RetiredPurge.h"
#include "support/ExitCodes.h"

struct RunOptions {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  bool plan = false;                         // --plan, /N: record every change instead of making it
  bool json = false;                         // --json: one JSON report on standard output, the lines on standard error
  std::optional<std::u16string> logFile;     // --log FILE
  bool cmtrace = false;                      // --cmtrace: the log in the Configuration Manager viewers' form
  std::optional<std::u16string> reportFile;  // --report FILE: the JSON report, put in place whole
  std::optional<std::u16string> busyIf;      // --busy-if PROGRAM: an image name such as pdv.exe, no path
  std::optional<int> purgeAfterDays;  // --purge-after DAYS: a retired folder waits longer than kDefaultPurgeAfterDays
  std::u16string error;               // UsageError: the one line that says what is wrong

  // The days a retired folder waits in this run.
  int PurgeAfterDays() const { return purgeAfterDays.value_or(kDefaultPurgeAfterDays); }

  // True when the run is exactly the one without arguments.
  bool Plain() const {
    return action == Action::Run && !plan && !json && !logFile && !reportFile && !busyIf && !purgeAfterDays;
  }
  // Whether the run's report is built (for standard output or a file).
  bool Reporting() const { return json || reportFile.has_value(); }
};

// Reads the arguments that follow the program's name. Unknown, repeated and
// contradictory switches are usage errors, so that a mistyped switch never
// starts a real removal.
RunOptions ParseOptions(const std::vector<std::u16string>& args);

// The usage text, in the tool's own language; lines end with CR LF.
std::u16string UsageText();
