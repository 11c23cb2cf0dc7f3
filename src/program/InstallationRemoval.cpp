#include "program/InstallationRemoval.h"

#include "files/Deletion.h"
#include "files/ProgramTrust.h"
#include "firebird/ServiceStop.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "program/RetiredName.h"
#include "program/Run.h"
#include "runner/ProcessRunner.h"
#include "support/ConsoleOut.h"
#include "support/DateTime.h"
#include "support/OsError.h"
#include "support/SafeFile.h"
#include "support/Strings.h"
#include "support/StringList.h"

namespace {

constexpr const char16_t* kUninstallers[] = {u"unins000.exe", u"unins001.exe", u"unins002.exe", u"unins003.exe",
                                             u"unins004.exe"};
constexpr const char16_t* kRunLogName = u"DataTelvarin.dat";

// A run-log line: the local date and time, then the text.
void AddLogLine(TStringList& log, const std::u16string& text) {
  const support::TDateTime now = support::Now();
  log.Add(support::ShortDateText(now) + u" " + support::LongTimeText(now) + text);
}

// The lines of `log` added to the end of the file, which keeps what it held.
void AppendRunLog(const TStringList& log, const std::u16string& fileName) {
  std::string bytes;
  for (int i = 0; i < log.Count(); ++i) bytes += platform::Loc().ToAnsi(log[i]) + "\r\n";
  support::SafeOpenFailure failure;
  auto file = support::OpenFileSafely(platform::Files(), fileName, platform::WriteMode::Append, false, failure);
  std::uint32_t error = failure.error;
  if (!file || !file->Write(bytes, error)) throw EOSError("Cannot write " + platform::ToUtf8(fileName), error);
}

// The first uninstaller in the directory, by name; empty when it has none.
std::u16string UninstallerIn(const std::u16string& Dir) {
  for (const char16_t* candidate : kUninstallers) {
    if (platform::Files().FileExists(Dir + candidate)) return candidate;
  }
  return {};
}

bool IsRetireLeftUnfinished(const std::u16string& Dir) {
  return IsRunFolderPath(Dir) && platform::Files().FileExists(Dir + kRunLogName);
}

void RetireDirectory(const std::u16string& Dir, TStringList& RunLog, bool finishing) {
  try {
    const std::u16string trimmed = TrimPathDelimiters(Dir);
    const std::u16string retired = RetiredName(trimmed);
    AddLogLine(RunLog, u" - Excluindo Arquivos de Dir:" + retired);
    support::WriteLine(u"Excluindo Arquivos de " + retired);
    // The run log goes into the folder before the first binary does (its
    // uninstaller among them). A "_RT_" folder that holds its run log and
    // no uninstaller is a retire begun and not ended: the run stopped half
    // way, or the rename failed over a file another program held. The next
    // run recognises it by that and finishes the retire. A log that cannot
    // be written here (a name someone planted as a link, a full disk) does
    // not keep the folder from being retired.
    if (!finishing) {
      try {
        RunLog.SaveToFile(Dir + kRunLogName);
      } catch (...) {
        // The first run log is a courtesy: the retire below writes it again,
        // whole, and goes on without it.
      }
    }
    // The binaries go while the directory still has its own name, so the
    // retired directory keeps no program and the count says what went.
    const int deleted =
        DeleteFiles(Dir, u"*.dll", true, 0, false, 2, u"<") + DeleteFiles(Dir, u"*.exe", true, 0, false, 2, u"<");
    AddLogLine(RunLog, u" - Arquivos Excluidos:" + support::Digits(deleted, 1));
    support::WriteLine(u"Renomeando " + Dir + u" para/ " + retired);
    const bool renamed = platform::Files().Rename(trimmed, retired);
    AddLogLine(RunLog, u"OK");
    support::WriteLine(u"Finalizando...");
    // The log lies in the directory it describes, under whichever name that
    // directory now has. A finished retire adds its lines to the ones the
    // run that began it wrote.
    const std::u16string logFile = IncludeEnding(u"\\", renamed ? retired : trimmed) + kRunLogName;
    if (finishing) {
      AppendRunLog(RunLog, logFile);
    } else {
      RunLog.SaveToFile(logFile);
    }
    platform::Time().Sleep(1000);
  } catch (...) {
    // The retire of one folder is a guarded step: whatever fails in it
    // leaves that folder for the next run, which finishes the retire.
  }
}

}  // namespace

bool IsUnfinishedRetire(const std::u16string& Dir) {
  if (!IsRunFolderPath(Dir) || IsRetiredPath(Dir)) return false;
  auto& files = platform::Files();
  if (!files.DirectoryExists(Dir) || files.FileExists(Dir + kRunLogName)) return false;
  for (const char16_t* candidate : kUninstallers) {
    if (files.FileExists(Dir + candidate)) return false;
  }
  return true;
}

void StopInstallationService(const std::u16string& Dir, SweptFolders* scope) {
  try {
    auto& files = platform::Files();
    if (files.FileExists(Dir + u"bin\\instsvc.exe")) {
      StopFirebirdService(4000, Dir + u"bin\\", Dir, scope);
    } else if (files.FileExists(Dir + u"instsvc.exe")) {
      StopFirebirdService(4000, Dir, Dir, scope);
    } else {
      KillFirebirdProcesses(scope);
      platform::Time().Sleep(4000);
    }
  } catch (...) {
    // Stopping is best effort: the uninstaller and the final sweep follow.
  }
}

FolderFate InstallationFate(const std::u16string& Dir) {
  const std::u16string name = UninstallerIn(Dir);
  if (name.empty()) return IsRetireLeftUnfinished(Dir) ? FolderFate::Retire : FolderFate::Nothing;
  if (CheckProgram(Dir + name).refusal.empty()) return FolderFate::Uninstall;
  // A "_RT_" folder is retired whether or not its uninstaller may run.
  return IsRunFolderPath(Dir) ? FolderFate::Retire : FolderFate::Nothing;
}

void RemoveInstallation(const std::u16string& Dir, SweptFolders* scope) {
  const FolderFate decided = UninstallerIn(Dir).empty() ? FolderFate::Nothing : InstallationFate(Dir);
  RemoveInstallation(Dir, scope, decided);
}

void RemoveInstallation(const std::u16string& Dir, SweptFolders* scope, FolderFate decided) {
  TStringList RunLog;
  const std::u16string name = UninstallerIn(Dir);
  if (name.empty()) {
    if (IsRetireLeftUnfinished(Dir)) RetireDirectory(Dir, RunLog, true);
    return;
  }

  AddLogLine(RunLog, u" - Parando Firebird " + name);
  // A folder the run leaves as it is (its uninstaller may not run, and it is
  // no "_RT_" folder) keeps its server: stopping it would only cut the
  // server off its clients until the next start.
  if (decided != FolderFate::Nothing) StopInstallationService((*CandidateDirs)[CurrentIndex], scope);
  AddLogLine(RunLog, u" - Executando " + name);

  try {
    support::WriteLine(u"Executando " + Dir + name);
    try {
      // Held open from the check to the start: the program started is the
      // one judged. Let go once it runs, since an uninstaller's last step
      // deletes its own file and then its folder, which fails while the file
      // is still open here (its name stays until the last handle goes).
      ProgramCheck check = CheckProgram(Dir + name);
      if (!check.refusal.empty()) {
        AnnounceRefusal({ProgramRole::Uninstaller, Dir + name, check.refusal});
      } else {
        Runner->SetCommandLine(u"\"" + Dir + name + u"\" " + kUninstallerSwitches);
        Runner->SetDirectory(Dir);
        Runner->SetOnStarted([&check] { check.held.reset(); });
        Runner->Execute();  // never throws
        Runner->SetOnStarted(nullptr);
      }
    } catch (...) {
      // Whether the uninstaller started or ended in time is not judged here:
      // what is left of the directory afterwards decides what happens next.
    }
    AddLogLine(RunLog, u" - Executando OK");
    platform::Time().Sleep(2000);
  } catch (...) {
    // The stop and the uninstaller's start are a guarded step: whatever
    // fails in it (a failed console line too) ends only the step; the retire
    // below judges what is left of the folder.
  }

  if (!platform::Files().DirectoryExists(Dir) || !IsRunFolderPath(Dir)) return;
  RetireDirectory(Dir, RunLog, false);
}
