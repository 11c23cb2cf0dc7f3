#include "program/Run.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>

#include "files/FolderSet.h"
#include "files/Listing.h"
#include "firebird/Remains.h"
#include "firebird/Locator.h"
#include "firebird/ServiceStop.h"
#include "platform/Platform.h"
#include "program/InstallationRemoval.h"
#include "program/RetiredName.h"
#include "program/RetiredPurge.h"
#include "program/RunLock.h"
#include "runner/ProcessRunner.h"
#include "support/ConsoleOut.h"
#include "platform/TextEncoding.h"
#include "support/DateTime.h"
#include "support/Strings.h"

TStringList* CandidateDirs = nullptr;
std::int32_t CurrentIndex = 0;
std::u16string WorkPath;
TShell* Runner = nullptr;

namespace {

// Adds the Firebird folder of one Program Files root and its immediate
// subfolders to the candidates.
void ScanProgramFilesRoot(const std::u16string& root) {
  if (root.empty()) return;
  WorkPath = EnsureTrailing(u"\\", root) + u"Firebird\\";
  if (platform::Files().DirectoryExists(WorkPath)) ListDirectories(WorkPath, *CandidateDirs, false, true);
}

// A Firebird 2.5 the registry names outside Program Files is located by its
// "bin\" folder, while its uninstaller lies in the folder above. That root
// is a candidate of its own, after the scan so that the usual order stays,
// unless it is listed already in any spelling or its path holds "_OLD" (a
// registered installation is never handed to the purge this way).
void AppendRegisteredRoot(const std::u16string& located, RunOutcome& out) {
  constexpr size_t kBin = 4;  // "bin\"
  if (located.size() <= kBin || support::UpperCase(located.substr(located.size() - kBin)) != u"BIN\\") return;
  const std::u16string root = located.substr(0, located.size() - kBin);
  if (IsRetiredPath(root) || !platform::Files().DirectoryExists(root)) return;
  std::vector<std::u16string> listed;
  for (int i = 0; i < CandidateDirs->Count(); ++i) listed.push_back((*CandidateDirs)[i]);
  if (FolderSet(listed).Lists(root)) return;
  CandidateDirs->Add(root);
  out.registryRoots.push_back(root);
}

// The parts of the look whose failure could hide a live server in any
// folder: each names server folders anywhere on the machine. The search for
// server programs only reads the candidates themselves, and a client
// library names no server, so neither holds a purge.
constexpr const char16_t* kPartsThatHoldThePurge[] = {u"services", u"uninstallEntries", u"instances", u"startupEntries",
                                                      u"processes"};

}  // namespace

std::vector<std::u16string> PartsThatHoldThePurge(const RemainsSearch& search) {
  std::vector<std::u16string> failed;
  for (const char16_t* part : kPartsThatHoldThePurge) {
    for (const RemainsFailure& failure : search.failures) {
      if (failure.section != part) continue;
      failed.push_back(part);
      break;
    }
  }
  // A server whose program cannot be placed might run from any folder.
  for (const Remain& remain : search.remains) {
    const auto* server = std::get_if<RemainingRunningServer>(&remain);
    if (!server || server->path) continue;
    failed.push_back(u"runningServerPath");
    break;
  }
  return failed;
}

namespace {

std::u16string Joined(const std::vector<std::u16string>& parts) {
  std::u16string text;
  for (const std::u16string& part : parts) text += (text.empty() ? u"" : u", ") + part;
  return text;
}

// The "_OLD" folders of `due` that the run keeps: those a live server uses
// (they are, hold or lie inside a folder that server evidence names), and,
// when a part of the look that could name such a folder failed, every other
// one: a failed look is no proof that nothing is there. Looked for only
// when such a folder exists.
void LiveOldFolders(const std::vector<std::u16string>& due, RunOutcome& out) {
  if (due.empty()) return;
  std::vector<ServerFolder> servers;
  std::vector<std::u16string> failed;
  try {
    const RemainsSearch search = FindFirebirdRemains({});
    servers = ServerFolders(search.remains);
    failed = PartsThatHoldThePurge(search);
  } catch (...) {
    // The look for live servers failed as a whole: every due folder is kept
    // from the purge (fails closed) and the run goes on.
    failed = {u"remains"};
  }
  for (const std::u16string& folder : due) {
    const auto server = std::find_if(servers.begin(), servers.end(),
                                     [&](const ServerFolder& s) { return FolderSet({s.folder}).Touches(folder); });
    if (server != servers.end()) {
      out.keptFromPurge.push_back(
          PurgeKept{folder, PurgeKeptReason::LiveServer, server->evidence + u": " + server->folder, {}});
    } else if (!failed.empty()) {
      out.keptFromPurge.push_back(PurgeKept{folder, PurgeKeptReason::LookFailed, {}, failed});
      // The console's own lines stay as they are; standard error says it.
      support::WriteErrorLine(u"fbsweep: a pasta " + folder +
                              u" n\u00E3o \u00E9 exclu\u00EDda porque parte da busca por servidores falhou (" +
                              Joined(failed) + u"): nenhuma execu\u00E7\u00E3o a exclui enquanto essa parte falhar");
    }
  }
}

// Every "_OLD" candidate due for the purge is kept from it, or purged. Held
// folders, those whose look for a hold failed and a clock that reads before
// the build keep them without a look for live servers.
void SortDueOldFolders(const FolderHolds& holds, const RunParameters& parameters, RunOutcome& out) {
  std::vector<std::u16string> due;
  for (const std::u16string& folder : out.worked) {
    if (!IsRetiredPath(folder) || !PurgeDue(folder, parameters.purgeAfterDays)) continue;
    if (holds.Holds(folder)) {
      out.keptFromPurge.push_back(PurgeKept{folder, PurgeKeptReason::Held, {}, {}});
    } else if (holds.LookFailed(folder)) {
      out.keptFromPurge.push_back(PurgeKept{folder, PurgeKeptReason::HoldLookFailed, {}, {}});
    } else if (out.clockBehindBuild) {
      out.keptFromPurge.push_back(PurgeKept{folder, PurgeKeptReason::ClockBehindBuild, {}, {}});
    } else {
      due.push_back(folder);
    }
  }
  LiveOldFolders(due, out);
}

bool KeptFromThePurge(const std::u16string& folder, const RunOutcome& out) {
  return std::any_of(out.keptFromPurge.begin(), out.keptFromPurge.end(),
                     [&folder](const PurgeKept& kept) { return kept.path == folder; });
}

FolderFate FateOf(const std::u16string& folder, const RunOutcome& out, int purgeAfterDays) {
  if (IsRetiredPath(folder)) {
    return PurgeDue(folder, purgeAfterDays) && !KeptFromThePurge(folder, out) ? FolderFate::Purge : FolderFate::Nothing;
  }
  return InstallationFate(folder);
}

// A "_RT_" or "_OLD" folder: one whose stamp is, or would be, the
// machine's date.
bool StampedByTheClock(const std::u16string& folder) { return IsRetiredPath(folder) || IsRunFolderPath(folder); }

// Said on standard error only: the console's own lines stay as they were.
void SayHolds(const RunOutcome& out) {
  for (const HeldFolder& held : out.held) {
    support::WriteErrorLine(u"fbsweep: a pasta " + held.folder + u" fica como est\u00E1: mantida por " + held.holdFile);
  }
  for (const IgnoredHold& ignored : out.ignoredHolds) {
    support::WriteErrorLine(u"fbsweep: ignorado " + ignored.holdFile + u": o dono " +
                            ignored.owner.value_or(u"(ileg\u00EDvel)") +
                            u" n\u00E3o \u00E9 uma conta de confian\u00E7a");
  }
  for (const HoldLookFailure& failed : out.holdLookFailed) {
    support::WriteErrorLine(u"fbsweep: a pasta " + failed.folder +
                            u" n\u00E3o \u00E9 alterada porque a busca por fbsweep.hold n\u00E3o p\u00F4de olhar " +
                            failed.place);
  }
}

std::u16string DayText(const support::TDateTime day) {
  const platform::LocalTime t = support::DecodeDateTime(day);
  return platform::FromUtf8(BuildDateText(t.year * 10000 + t.month * 100 + t.day));
}

}  // namespace

bool ClockBehindBuild(std::int32_t buildDay) {
  if (BuildDateText(buildDay).empty()) return false;
  const platform::LocalTime today = support::DecodeDateTime(support::Today());
  return today.year * 10000 + today.month * 100 + today.day < buildDay;
}

std::string BuildDateText(std::int32_t buildDay) {
  const int year = buildDay / 10000, month = buildDay / 100 % 100, day = buildDay % 100;
  if (buildDay <= 0 || !support::TryEncodeDate(year, month, day)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::u16string EnsureTrailing(const std::u16string& Suffix, const std::u16string& Text) {
  if (Text.empty()) return Text;
  return Text.substr(Text.size() - 1) == Suffix ? Text : Text + Suffix;
}

namespace {

// The candidates, in the run's order: the installed server first, spelled
// exactly as located (the scan below then skips its own upper-case spelling
// of the same folder), then the Program Files scan and the registry's
// installation root. Fills the run state's CandidateDirs and WorkPath.
void GatherCandidates(RunOutcome& out) {
  WorkPath = GetFirebirdDirectory(false);
  const std::u16string located = WorkPath;
  if (!WorkPath.empty()) CandidateDirs->Add(WorkPath);
  for (const auto& root : ProgramFilesRoots()) ScanProgramFilesRoot(root);
  AppendRegisteredRoot(located, out);
  for (int i = 0; i < CandidateDirs->Count(); ++i) out.worked.push_back((*CandidateDirs)[i]);
}

// A stamp is the machine's date at the retire. While that date reads
// before this build was made, it may be years off: no folder is retired
// under it, and none is purged by it.
void CheckTheClock(const RunParameters& parameters, RunOutcome& out) {
  out.clockBehindBuild = ClockBehindBuild(parameters.buildDay);
  if (!out.clockBehindBuild) return;
  support::WriteErrorLine(u"fbsweep: a data desta m\u00E1quina (" + DayText(support::Today()) +
                          u") \u00E9 anterior \u00E0 desta vers\u00E3o (" +
                          platform::FromUtf8(BuildDateText(parameters.buildDay)) +
                          u"): as pastas _RT_ e _OLD ficam como est\u00E3o at\u00E9 o rel\u00F3gio ser acertado");
}

// What becomes of each worked folder, decided before any service is
// stopped: the sweeps end only the servers of the folders the run removes.
struct FolderFates {
  std::vector<std::u16string> leftAlone;  // held (or its look for a hold failed), or left while the clock reads behind
  std::map<std::u16string, FolderFate> decided;
};

FolderFates DecideFates(const FolderHolds& holds, const RunParameters& parameters, RunOutcome& out) {
  FolderFates fates;
  for (const std::u16string& folder : out.worked) {
    if (holds.Holds(folder) || holds.LookFailed(folder)) {
      fates.leftAlone.push_back(folder);
      continue;
    }
    if (out.clockBehindBuild && StampedByTheClock(folder)) {
      fates.leftAlone.push_back(folder);
      const bool due = IsRetiredPath(folder) ? PurgeDue(folder, parameters.purgeAfterDays)
                                             : InstallationFate(folder) != FolderFate::Nothing;
      if (due) out.clockLeft.push_back(folder);
      continue;
    }
    const FolderFate fate = FateOf(folder, out, parameters.purgeAfterDays);
    fates.decided.emplace(folder, fate);
    if (fate != FolderFate::Nothing) out.removed.push_back(folder);
  }
  return fates;
}

// One runner for every uninstaller of the run: shown, waited for up to
// 25 s to get ready and 25 s to end.
std::unique_ptr<TShell> UninstallerRunner() {
  auto runner = std::make_unique<TShell>();
  runner->SetWait(true);
  runner->SetHide(false);
  runner->SetBack(true);
  runner->SetTimeout(25000);
  return runner;
}

}  // namespace

void RunSequence(RunOutcome* outcome, const RunParameters& parameters) {
  CurrentIndex = 0;
  // The run state never outlives the run, however it ends.
  struct StateReset {
    ~StateReset() {
      Runner = nullptr;
      CandidateDirs = nullptr;
      WorkPath.clear();
    }
  } reset;
  RunOutcome local;
  RunOutcome& out = outcome ? *outcome : local;

  auto candidates = std::make_unique<TStringList>();
  CandidateDirs = candidates.get();
  GatherCandidates(out);

  // A held folder is left entirely alone: it is not removed, so the sweeps
  // keep its servers too. So is one whose look for a hold failed: what the
  // look could not see may be a hold.
  const FolderHolds holds = FindFolderHolds(out.worked);
  out.held = holds.held;
  out.ignoredHolds = holds.ignored;
  out.holdLookFailed = holds.lookFailed;
  SayHolds(out);
  CheckTheClock(parameters, out);
  SortDueOldFolders(holds, parameters, out);
  const FolderFates fates = DecideFates(holds, parameters, out);

  const PurgeHold hold(out.keptFromPurge);
  SweptFolders swept(out.removed, out.worked);
  struct KeptOut {
    const SweptFolders& swept;
    std::vector<KeptProcess>& out;
    ~KeptOut() { out = swept.Kept(); }
  } keptOut{swept, out.kept};

  // Released before the candidates.
  auto runner = UninstallerRunner();
  Runner = runner.get();

  const int n = CandidateDirs->Count();
  for (CurrentIndex = 0; CurrentIndex < n; ++CurrentIndex) {
    const std::u16string& entry = (*CandidateDirs)[CurrentIndex];
    support::WriteLine(entry);
    if (std::find(fates.leftAlone.begin(), fates.leftAlone.end(), entry) != fates.leftAlone.end()) continue;
    if (IsRetiredPath(entry)) {
      PurgeRetiredDirectory(entry, &hold, parameters.purgeAfterDays);
    } else if (const auto fate = fates.decided.find(entry); fate != fates.decided.end()) {
      RemoveInstallation(entry, &swept, fate->second);
    } else {
      RemoveInstallation(entry, &swept);
    }
  }

  // A machine where no Firebird folder was seen is left alone; otherwise no
  // server process of the folders it worked may outlive the run.
  if (CandidateDirs->Count() > 0) KillFirebirdProcesses(&swept);
}

int RunGuarded(std::optional<RunLockState>* lockState, RunOutcome* outcome, const RunParameters& parameters) {
  try {
    const RunLock runLock = TakeRunLock();
    if (lockState) *lockState = runLock.state;
    if (runLock.state == RunLockState::Busy) {
      support::WriteErrorLine(kAnotherRunInProgress);
      return kExitAnotherRunInProgress;
    }
    if (runLock.state == RunLockState::Squatted) support::WriteErrorLine(kRunLockSquatted);
    if (runLock.state == RunLockState::Unavailable) {
      support::WriteErrorLine(kRunLockUnavailable + support::Digits(runLock.error, 0) + kRunLockUnavailableEnd);
    }
    RunSequence(outcome, parameters);

    return 0;
  } catch (const std::exception& e) {
    support::WriteErrorLine(platform::FromUtf8(e.what()));
  } catch (...) {
    // The run's outermost guard: what no step contained ends the run here,
    // said on standard error, with exit code 1.
    support::WriteErrorLine(support::kUnexpectedError);
  }
  return 1;
}
