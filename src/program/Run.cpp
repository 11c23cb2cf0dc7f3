#include "program/Run.h"

#include <exception>
#include <memory>

#include "files/MyFiles.h"
#include "firebird/MySystem.h"
#include "platform/Platform.h"
#include "support/ConsoleOut.h"
#include "support/Text.h"

TStringList* CandidateDirs = nullptr;
std::int32_t CurrentIndex = 0;
std::u16string WorkPath;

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

void RunSequence() {
  auto& env = platform::Env();
  CurrentIndex = 0;
  // The run state never outlives the run, however it ends.
  struct StateReset {
    ~StateReset() {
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

  // On 64-bit Windows a 32-bit process sees the (x86) folder here; without
  // that part it names the 64-bit Program Files folder.
  WorkPath = support::RemoveFirst(env.Get(u"ProgramFiles").value_or(u""), u" (x86)");
  ScanProgramFilesRoot(WorkPath);

  try {
    WorkPath = env.Get(u"ProgramFiles(x86)").value_or(u"");
  } catch (const std::exception&) {
    WorkPath.clear();
  }
  ScanProgramFilesRoot(WorkPath);

  const int n = CandidateDirs->Count();
  for (CurrentIndex = 0; CurrentIndex < n; ++CurrentIndex) {
    support::WriteLine((*CandidateDirs)[CurrentIndex]);
  }

  // A machine where no Firebird folder was seen is left alone; otherwise no
  // server process may outlive the run.
  if (CandidateDirs->Count() > 0) KillFirebirdProcesses();
}

int RunProgram() {
  try {
    RunSequence();
    return 0;
  } catch (const std::exception& e) {
    support::WriteErrorLine(support::FromUtf8(e.what()));
  } catch (...) {
    support::WriteErrorLine(u"Erro inesperado (unexpected error)");
  }
  return 1;
}
