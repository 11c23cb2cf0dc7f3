#include "program/Run.h"

#include <algorithm>
#include <exception>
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

// The "_OLD" candidates due for the purge that a live server uses: they are,
// hold or lie inside a folder that server evidence names. Looked for only
// when such a candidate exists; a search that fails in part holds back what
// it did see.
std::vector<std::u16string> LiveOldFolders(RunOutcome& out) {
  std::vector<std::u16string> due;
  for (const std::u16string& folder : out.worked) {
    if (IsRetiredPath(folder) && PurgeDue(folder)) due.push_back(folder);
  }
  if (due.empty()) return {};
  std::vector<ServerFolder> servers;
  try {
    servers = ServerFolders(FindFirebirdRemains({}).remains);
  } catch (...) {
  }
  std::vector<std::u16string> held;
  for (const std::u16string& folder : due) {
    for (const ServerFolder& server : servers) {
      if (!FolderSet({server.folder}).Touches(folder)) continue;
      held.push_back(folder);
      out.liveOldFolders.push_back(RemainingLiveOldFolder{folder, server.evidence + u": " + server.folder});
      break;
    }
  }
  return held;
}

FolderFate FateOf(const std::u16string& folder, const std::vector<std::u16string>& held) {
  if (IsRetiredPath(folder)) {
    const bool live = std::find(held.begin(), held.end(), folder) != held.end();
    return PurgeDue(folder) && !live ? FolderFate::Purge : FolderFate::Nothing;
  }
  return InstallationFate(folder);
}

}  // namespace

std::u16string EnsureTrailing(const std::u16string& Suffix, const std::u16string& Text) {
  if (Text.empty()) return Text;
  return Text.substr(Text.size() - 1) == Suffix ? Text : Text + Suffix;
}

void RunSequence(RunOutcome* outcome) {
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

  // The installed server comes first, spelled exactly as located: the scan
  // below then skips its own upper-case spelling of the same folder.
  WorkPath = GetFirebirdDirectory(false);
  const std::u16string located = WorkPath;
  auto candidates = std::make_unique<TStringList>();
  CandidateDirs = candidates.get();
  if (!WorkPath.empty()) CandidateDirs->Add(WorkPath);

  for (const auto& root : ProgramFilesRoots()) ScanProgramFilesRoot(root);
  AppendRegisteredRoot(located, out);
  for (int i = 0; i < CandidateDirs->Count(); ++i) out.worked.push_back((*CandidateDirs)[i]);

  // What becomes of each folder is known before any service is stopped: the
  // sweeps end only the servers of the folders the run removes.
  const std::vector<std::u16string> held = LiveOldFolders(out);
  for (const std::u16string& folder : out.worked) {
    if (FateOf(folder, held) != FolderFate::Nothing) out.removed.push_back(folder);
  }
  const PurgeHold hold(held);
  SweptFolders swept(out.removed, out.worked);
  struct KeptOut {
    const SweptFolders& swept;
    std::vector<KeptProcess>& out;
    ~KeptOut() { out = swept.Kept(); }
  } keptOut{swept, out.kept};

  // One runner for every uninstaller of the run: shown, waited for up to
  // 25 s to get ready and 25 s to end. Released before the candidates.
  auto runner = std::make_unique<TShell>();
  Runner = runner.get();
  Runner->SetWait(true);
  Runner->SetHide(false);
  Runner->SetBack(true);
  Runner->SetTimeout(25000);

  const int n = CandidateDirs->Count();
  for (CurrentIndex = 0; CurrentIndex < n; ++CurrentIndex) {
    const std::u16string& entry = (*CandidateDirs)[CurrentIndex];
    support::WriteLine(entry);
    if (IsRetiredPath(entry)) {
      PurgeRetiredDirectory(entry, &hold);
    } else {
      RemoveInstallation(entry, &swept);
    }
  }

  // A machine where no Firebird folder was seen is left alone; otherwise no
  // server process of the folders it worked may outlive the run.
  if (CandidateDirs->Count() > 0) KillFirebirdProcesses(&swept);
}

int RunGuarded(std::optional<RunLockState>* lockState, RunOutcome* outcome) {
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
    RunSequence(outcome);

    return 0;
  } catch (const std::exception& e) {
    support::WriteErrorLine(platform::FromUtf8(e.what()));
  } catch (...) {
    support::WriteErrorLine(support::kUnexpectedError);
  }
  return 1;
}
