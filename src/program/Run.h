#pragma once
// The program's run: gather the candidate directories, work through them in
// order, and end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firebird/ServiceStop.h"
#include "program/RunLock.h"
#include "support/StringList.h"

class TShell;

// Run state, owned by the run for its whole length.
extern TStringList* CandidateDirs;
extern std::int32_t CurrentIndex;
extern std::u16string WorkPath;
extern TShell* Runner;

std::u16string EnsureTrailing(const std::u16string& Suffix, const std::u16string& Text);

// The whole run: the candidate folders found, each one worked in order, then
// the final sweep. Errors that escape the guarded steps propagate.
// `worked`, when given, receives the candidate directories as soon as they
// are known, for a look at what the run leaves behind. `kept`, when given,
// receives the server processes the run's sweeps left running because their
// programs lie outside every candidate directory.
void RunSequence(std::vector<std::u16string>* worked = nullptr, std::vector<KeptProcess>* kept = nullptr);

// The run lock, then RunSequence behind the last-resort handler. Returns the
// exit code: 0 after a run, 1 after a failure that escaped every guard (its
// message then goes to standard error), 1618 when another run holds the lock
// (one line on standard error; nothing changed).
// `lockState`, when given, receives what became of the run lock (unchanged
// when Windows could not say); `worked` receives the candidate directories
// and `kept` the processes the sweeps left running (RunSequence).
int RunGuarded(std::optional<RunLockState>* lockState = nullptr, std::vector<std::u16string>* worked = nullptr,
               std::vector<KeptProcess>* kept = nullptr);
