#include "program/Run.h"

#include <exception>
#include <memory>

#include "files/Listing.h"
#include "firebird/Locator.h"
#include "firebird/ServiceStop.h"
#include "platform/Platform.h"
#include "program/InstallationRemoval.h"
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

}  // namespace

std::u16string EnsureTrailing(const std::u16string& Suffix, const std::u16string& Text) {
  if (Text.empty()) return Text;
  return Text.substr(Text.size() - 1) == Suffix ? Text : Text + Suffix;
}

void RunSequence(std::vector<std::u16string>* worked, std::vector<KeptProcess>* kept) {
  CurrentIndex = 0;
  // The run state never outlives the run, however it ends.
  struct StateReset {
    ~StateReset() {
      Runner = nullptr;
      CandidateDirs = nullptr;
      WorkPath.clear();
    }
  } reset;

  // The installed server comes first, spelled exactly as located: the scan
  // below then skips its own upper-case spelling of the same folder.
  WorkPath = GetFirebirdDirectory(false);
  auto candidates = std::make_unique<TStringList>();
  CandidateDirs = candidates.get();
  if (!WorkPath.empty()) CandidateDirs->Add(WorkPath);

  for (const auto& root : ProgramFilesRoots()) ScanProgramFilesRoot(root);
  std::vector<std::u16string> folders;
  for (int i = 0; i < CandidateDirs->Count(); ++i) folders.push_back((*CandidateDirs)[i]);
  if (worked) *worked = folders;
  // The sweeps end the servers of these folders; a server that runs from
  // anywhere else belongs to an installation this run does not remove.
  SweptFolders swept(std::move(folders));
  struct KeptOut {
    const SweptFolders& swept;
    std::vector<KeptProcess>* out;
    ~KeptOut() {
      if (out) *out = swept.Kept();
    }
  } keptOut{swept, kept};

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
    if (support::Pos(u"_OLD", entry) > 0) {
      PurgeRetiredDirectory(entry);
    } else {
      RemoveInstallation(entry);
    }
  }

  // A machine where no Firebird folder was seen is left alone; otherwise no
  // server process of the folders it worked may outlive the run.
  if (CandidateDirs->Count() > 0) KillFirebirdProcesses();
}

int RunGuarded(std::optional<RunLockState>* lockState, std::vector<std::u16string>* worked,
               std::vector<KeptProcess>* kept) {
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
    RunSequence(worked, kept);

    return 0;
  } catch (const std::exception& e) {
    support::WriteErrorLine(platform::FromUtf8(e.what()));
  } catch (...) {
    support::WriteErrorLine(support::kUnexpectedError);
  }
  return 1;
}
