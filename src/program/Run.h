#pragma once
// The program's run: gather the candidate directories, work through them in
// order, and end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/FolderHolds.h"
#include "firebird/Remains.h"
#include "firebird/ServiceStop.h"
#include "program/RetiredPurge.h"
#include "program/RunLock.h"
#include "support/StringList.h"

class TShell;

// Run state, owned by the run for its whole length.
extern TStringList* CandidateDirs;
extern std::int32_t CurrentIndex;
extern std::u16string WorkPath;
extern TShell* Runner;

std::u16string EnsureTrailing(const std::u16string& Suffix, const std::u16string& Text);

// What a run is told from outside: the tests set them as `main` does.
struct RunParameters {
  // The days a retired folder waits before a run purges it.
  int purgeAfterDays = kDefaultPurgeAfterDays;
  // The day this build was made, as yyyymmdd; 0 when unknown, and then the
  // machine's clock is believed.
  std::int32_t buildDay = 0;
};

// Whether the machine's date reads before `buildDay` (yyyymmdd; 0: never).
bool ClockBehindBuild(std::int32_t buildDay);
// `buildDay` as "2026-12-18"; empty when it is 0 or no valid date.
std::string BuildDateText(std::int32_t buildDay);

// What a run learned on its way, for the report and the preview.
struct RunOutcome {
  std::vector<std::u16string> worked;         // every candidate directory, in the run's order
  std::vector<std::u16string> removed;        // those it uninstalls, retires or purges
  std::vector<std::u16string> registryRoots;  // candidates added as the registry's root above its "bin\"
  std::vector<KeptProcess> kept;              // server processes the sweeps left running
  std::vector<HeldFolder> held;               // candidates a trusted fbsweep.hold keeps
  std::vector<IgnoredHold> ignoredHolds;      // hold files whose owner is not trusted
  std::vector<PurgeKept> keptFromPurge;       // "_OLD" folders due for the purge that it keeps, and why
  // Candidates left alone as held ones are: their look for a hold failed.
  std::vector<HoldLookFailure> holdLookFailed;
  // The machine's date read before the build's: every "_RT_" and "_OLD"
  // folder was left as it was; those the run would have changed, here.
  bool clockBehindBuild = false;
  std::vector<std::u16string> clockLeft;
};

// The parts of a look for live servers whose failure holds every purge due
// in the run, in the search's order: a failed part among services,
// uninstall entries, instances, startup entries and processes (its
// section), and "runningServerPath" for a running server whose program's
// path could not be read. Failures of the other parts hold none.
std::vector<std::u16string> PartsThatHoldThePurge(const RemainsSearch& search);

// The whole run: the candidate folders found, each one worked in order, then
// the final sweep. Errors that escape the guarded steps propagate.
// `outcome`, when given, receives the candidates and what the run decided
// for them as soon as they are known, and the processes it kept at the end.
void RunSequence(RunOutcome* outcome = nullptr, const RunParameters& parameters = {});

// The run lock, then RunSequence behind the last-resort handler. Returns the
// exit code: 0 after a run, 1 after a failure that escaped every guard (its
// message then goes to standard error), 1618 when another run holds the lock
// (one line on standard error; nothing changed).
// `lockState`, when given, receives what became of the run lock (unchanged
// when Windows could not say); `outcome` as for RunSequence.
int RunGuarded(std::optional<RunLockState>* lockState = nullptr, RunOutcome* outcome = nullptr,
               const RunParameters& parameters = {});
