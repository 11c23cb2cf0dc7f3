#include "program/Operator.h"

#include <algorithm>
#include <memory>

#include "files/PendingFileOperations.h"
#include "files/ProgramTrust.h"
#include "firebird/Locator.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/recording/RecordingPlatform.h"
#include "program/DatabaseLedger.h"
#include "program/PlannedChanges.h"
#include "program/RemainsReport.h"
#include "program/ReportBuilder.h"
#include "program/Run.h"
#include "program/RunLock.h"
#include "program/RunReport.h"
#include "support/ConsoleOut.h"
#include "support/WholeFileWrite.h"
#include "support/OperatorLog.h"
#include "support/Strings.h"

using platform::recording::Change;
using platform::recording::Mode;
using platform::recording::RecordingPlatform;

namespace {

// Puts the report in place whole. One that cannot be written is said once
// and changes nothing else, as for the log.
void WriteReportFile(const platform::Platform& machine, const std::u16string& path, const std::string& json) {
  try {
    support::SafeOpenFailure failure;
    if (support::WriteFileWhole(*machine.files, *machine.environment, path, json, failure)) return;
    if (!failure.refusal.empty()) {
      support::WriteErrorLine(u"fbsweep: o relat\u00F3rio " + path + u" n\u00E3o foi gravado: " + failure.refusal);
    } else {
      support::WriteErrorLine(u"fbsweep: n\u00E3o foi poss\u00EDvel gravar o relat\u00F3rio " + path + u" (erro " +
                              support::Digits(failure.error, 0) + u")");
    }
  } catch (...) {
    // A report that cannot be written is said on standard error; the run
    // itself is over and keeps its exit code.
    support::WriteErrorLine(u"fbsweep: n\u00E3o foi poss\u00EDvel gravar o relat\u00F3rio " + path);
  }
}

// Whether a process whose image is `program` runs, compared as Windows
// compares file names; nothing when the process list cannot be read.
std::optional<bool> ProgramRunning(const std::u16string& program) {
  const auto processes = platform::Procs().Snapshot();
  if (!processes) return std::nullopt;
  const std::u16string wanted = support::UpperCase(program);
  return std::any_of(processes->begin(), processes->end(),
                     [&](const platform::ProcessEntry& entry) { return support::UpperCase(entry.exeFile) == wanted; });
}

}  // namespace

int RunFromCommandLine(const std::vector<std::u16string>& args,
                       const std::function<std::optional<std::u16string>()>& fileVersion, std::int32_t buildDay) {
  const RunOptions options = ParseOptions(args);
  switch (options.action) {
    case RunOptions::Action::Help:
      return platform::Out().Write(platform::Stream::Output, UsageText()) == platform::WriteResult::Failed ? 1 : 0;
    case RunOptions::Action::Version: {
      auto version = fileVersion ? fileVersion() : std::nullopt;
      if (!version) {
        support::WriteErrorLine(u"fbsweep: a vers\u00E3o n\u00E3o p\u00F4de ser lida do execut\u00E1vel");
        return 1;
      }
      return platform::Out().Write(platform::Stream::Output, u"fbsweep " + *version + u"\r\n") ==
                     platform::WriteResult::Failed
                 ? 1
                 : 0;
    }
    case RunOptions::Action::UsageError: support::WriteErrorLine(options.error); return kExitUsage;
    case RunOptions::Action::Run: break;
  }
  // Without options the run is exactly the one it always was: nothing is
  // set up around it.
  if (options.Plain()) return RunGuarded(nullptr, nullptr, RunParameters{kDefaultPurgeAfterDays, buildDay});
  return RunWithOptions(options, fileVersion ? fileVersion() : std::nullopt, buildDay);
}

namespace {

// A run with options, phase by phase. The members live for the whole run:
// the log, the recording layer and the refusal listener must outlast every
// phase that writes through them.
class OptionsRun {
 public:
  OptionsRun(const RunOptions& options, const std::optional<std::u16string>& toolVersion, std::int32_t buildDay)
      : options_(options), parameters_{options.PurgeAfterDays(), buildDay}, machine_(platform::Current()) {
    report_.toolVersion = toolVersion;
  }

  // The log opens first, so that it holds every line of the run.
  void OpenOutputs() {
    report_.mode = options_.plan ? ReportMode::Plan : ReportMode::Run;
    report_.machine = machine_.environment->Get(u"COMPUTERNAME").value_or(std::u16string());
    report_.startedUtc = support::IsoUtc(machine_.clock->UtcNow());
    if (options_.logFile) {
      log_ = std::make_unique<support::OperatorLog>(
          *machine_.files, *machine_.clock, *machine_.console, *options_.logFile,
          options_.cmtrace ? support::LogFormat::CmTrace : support::LogFormat::Text,
          machine_.processes->CurrentThreadId());
      tap_ = std::make_unique<support::ScopedLineTap>([this](platform::Stream stream, const std::u16string& line) {
        log_->Line(line, stream == platform::Stream::Error);
      });
    }
  }

  // A preview records the changes instead of making them; a report records
  // what the run did. Either way the run goes through the recording layer.
  void StartRecording() {
    if (options_.plan || options_.Reporting()) {
      recording_ = std::make_unique<RecordingPlatform>(machine_, options_.plan ? Mode::Preview : Mode::Observe);
      recording_->outputToError = options_.json;
      if (options_.Reporting()) builder_ = std::make_unique<ReportBuilder>(report_, options_.plan);
      ledger_ = std::make_unique<DatabaseLedger>(options_.plan, parameters_.purgeAfterDays);
      recording_->onWrite = [this](platform::Stream stream, const std::u16string&) {
        if (builder_ && stream == platform::Stream::Output) builder_->OnLine();
      };
      recording_->GetRecorder().beforeDeletion = [this](platform::recording::ChangeKind kind,
                                                        const std::u16string& path) {
        ledger_->BeforeDeletion(kind, path);
      };
      recording_->GetRecorder().onChange = [this](const Change& change) {
        if (builder_) builder_->OnChange(change);
        const std::vector<ReportDatabase> taken = ledger_->AfterChange(change);
        if (!options_.plan) return;
        const std::u16string line = PlannedLine(change);
        try {
          // The data a deletion takes is named before the deletion itself.
          for (const ReportDatabase& database : taken) support::WriteLine(DeletedDatabaseLine(database));
          if (!line.empty()) support::WriteLine(line);
          // Once the purged folder itself goes, all it took, data or not.
          if (const std::u16string count = ledger_->PurgeCountLine(change); !line.empty() && !count.empty()) {
            support::WriteLine(count);
          }
        } catch (...) {
          // The change itself was recorded; the run's own next line will
          // meet the same console and end the run if it is gone.
        }
      };
      installed_ = std::make_unique<platform::ScopedPlatform>(recording_->Areas());
    }
    // Programs the run would not start stay for a person, whether or not
    // the search for remains sees their installation.
    refusals_ = std::make_unique<ScopedRefusalListener>(
        [this](const RefusedProgram& program) {
          refused_.push_back(program);
          if (builder_) builder_->OnRefused(program);
        },
        [this](const JudgedAccount& account) {
          // An uninstaller is judged for its folder's fate and again, held
          // open, just before it starts: the report names each program's
          // account once, with its first verdict.
          auto& listed = report_.programAccounts;
          const bool known = std::any_of(listed.begin(), listed.end(), [&account](const JudgedAccount& a) {
            return a.sid == account.sid && support::UpperCase(a.program) == support::UpperCase(account.program);
          });
          if (!known) listed.push_back(account);
        });
  }

  void Run() {
    // While the named program runs (a till's point-of-sale program in
    // trading hours) nothing is done: the engine tries again later, as for
    // another run. The run lock is not taken for that.
    if (options_.busyIf) {
      const std::optional<bool> running = ProgramRunning(*options_.busyIf);
      if (!running) {
        // Not knowing whether it runs is no licence to go on.
        support::WriteErrorLine(
            u"fbsweep: a lista de processos n\u00E3o p\u00F4de ser lida para --busy-if; nada foi "
            u"alterado");
        code_ = 1;
        skipped_ = true;
        return;
      }
      if (*running) {
        support::WriteErrorLine(u"O programa " + *options_.busyIf +
                                u" est\u00E1 em execu\u00E7\u00E3o nesta m\u00E1quina; nada foi alterado (tentar mais "
                                u"tarde).");
        code_ = kExitAnotherRunInProgress;
        skipped_ = true;
        return;
      }
    }
    code_ = RunGuarded(&report_.runLock, &outcome_, parameters_);
    report_.clockBehindBuild = outcome_.clockBehindBuild;
    const std::string buildDate = BuildDateText(parameters_.buildDay);
    if (!buildDate.empty()) report_.buildDate = buildDate;
    report_.processesKept = outcome_.kept;
    for (ReportCandidate& candidate : report_.candidates) {
      candidate.registryRoot = std::find(outcome_.registryRoots.begin(), outcome_.registryRoots.end(),
                                         candidate.path) != outcome_.registryRoots.end();
    }
  }

  // Folders the purge kept (a live server uses them, the look for one
  // failed, a hold or a clock before the build keeps them), and refused
  // programs, stay for a person even when the search failed.
  void AddKeptFolders(RemainsSearch& search) const {
    for (const PurgeKept& folder : outcome_.keptFromPurge) {
      if (folder.reason == PurgeKeptReason::LiveServer) {
        search.remains.push_back(RemainingLiveOldFolder{folder.path, folder.evidence});
      } else if (folder.reason == PurgeKeptReason::LookFailed) {
        search.remains.push_back(RemainingLookFailedOldFolder{folder.path, folder.failedParts});
      }
    }
    // Held folders and those a clock before the build left are said on
    // their own; a hold that did not count is said too.
    for (const HeldFolder& held : outcome_.held) {
      search.remains.push_back(RemainingHeldFolder{held.folder, held.holdFile, held.owner});
    }
    for (const IgnoredHold& ignored : outcome_.ignoredHolds) {
      search.remains.push_back(RemainingIgnoredHold{ignored.folder, ignored.holdFile, ignored.owner});
    }
    for (const HoldLookFailure& failed : outcome_.holdLookFailed) {
      search.remains.push_back(RemainingHoldLookFailed{failed.folder, failed.place});
    }
    for (const std::u16string& folder : outcome_.clockLeft) search.remains.push_back(RemainingClockLeftFolder{folder});
    for (const RefusedProgram& program : refused_) {
      search.remains.push_back(RemainingUntrustedProgram{program.path, program.reason});
    }
  }

  // Retires left unfinished stay for a person too; what they and the
  // retired folders hold is listed with the day a run deletes it.
  void ListDatabases(RemainsSearch& search) {
    try {
      const std::vector<std::u16string> unfinished = UnfinishedRetires(outcome_.worked);
      for (const std::u16string& folder : unfinished) search.remains.push_back(RemainingUnfinishedRetire{folder});
      // What a hold or a live server keeps is deleted by no run while it
      // stays so; a folder kept because a look (for live servers or for a
      // hold) failed, or because the clock read before the build, keeps its
      // day: the next run that can look, or whose clock is right, deletes it.
      std::vector<std::u16string> spared;
      for (const HeldFolder& held : outcome_.held) spared.push_back(held.folder);
      for (const PurgeKept& kept : outcome_.keptFromPurge) {
        if (kept.reason == PurgeKeptReason::LiveServer || kept.reason == PurgeKeptReason::Held) {
          spared.push_back(kept.path);
        }
      }
      // A file is listed in the deepest of them that holds it: a held
      // Program Files\Firebird does not claim what its held folders hold.
      std::stable_sort(spared.begin(), spared.end(),
                       [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
      ledger_->Finish(outcome_.worked, unfinished, spared);
    } catch (const std::exception& e) {
      search.failures.push_back(RemainsFailure{u"databases", std::nullopt, platform::FromUtf8(e.what())});
    }
  }

  // Through the same layer as the run: a preview looks at the machine as
  // the run would leave it. While another run works, nothing is looked at.
  void FindRemains() {
    if (!recording_ || skipped_ || code_ == kExitAnotherRunInProgress) return;
    RemainsSearch search;
    try {
      search = FindFirebirdRemains(outcome_.worked, &outcome_.removed);
    } catch (const std::exception& e) {
      search.failures.push_back(RemainsFailure{u"remains", std::nullopt, platform::FromUtf8(e.what())});
    }
    AddKeptFolders(search);
    ListDatabases(search);
    FindRestartPending(search);
    report_.databases = ledger_->Databases();
    report_.remains = std::move(search.remains);
    report_.remainsFailures = std::move(search.failures);
    report_.serverRemains = ServerRemains(report_.remains);
    report_.remainsSearch =
        report_.remainsFailures.empty() ? RemainsSearchState::Complete : RemainsSearchState::Incomplete;
    // A run keeps its own exit code and says nothing of it on its console;
    // its report is marked. A preview says what it could not look at.
    if (!options_.plan) return;
    for (const RemainsFailure& failure : report_.remainsFailures) {
      try {
        support::WriteErrorLine(RemainsFailureLine(failure));
      } catch (...) {
        // The exit code says it too.
      }
    }
  }

  // Windows' pending deletions and renames in the folders the run looked at,
  // removed or retired: what only a restart finishes. The Firebird folders
  // of both Program Files roots are always looked at, also once a run has
  // removed everything in them.
  void FindRestartPending(RemainsSearch& search) {
    try {
      std::vector<std::u16string> folders = outcome_.worked;
      for (const std::u16string& root : ProgramFilesRoots()) {
        if (!root.empty()) folders.push_back(IncludeEnding(u"\\", root) + u"Firebird\\");
      }
      folders.insert(folders.end(), outcome_.removed.begin(), outcome_.removed.end());
      for (const ReportCandidate& candidate : report_.candidates) {
        for (const ReportAction& action : candidate.actions) {
          if (const auto* retired = std::get_if<FolderRetiredAction>(&action)) folders.push_back(retired->newName);
        }
      }
      const PendingFileOperations pending = ReadPendingFileOperations();
      if (pending.error) {
        search.failures.push_back(
            RemainsFailure{u"pendingFileOperations", *pending.error,
                           u"as opera\u00E7\u00F5es pendentes do Windows n\u00E3o puderam ser lidas"});
      }
      for (const PendingFileOperation& operation : PendingIn(pending.operations, folders)) {
        report_.restartPending.push_back(RestartPendingOperation{operation.path, operation.newPath});
      }
    } catch (const std::exception& e) {
      search.failures.push_back(RemainsFailure{u"pendingFileOperations", std::nullopt, platform::FromUtf8(e.what())});
    }
  }

  // The preview's closing lines and its exit code.
  void Summarize() {
    if (!options_.plan || code_ != 0) return;
    const int changes = recording_->GetRecorder().MachineChanges();
    try {
      for (const std::u16string& root : outcome_.registryRoots) support::WriteLine(RegistryRootLine(root));
      support::WriteLine(PlanSummaryLine(changes));
      for (const Remain& remain : report_.remains) support::WriteLine(RemainLine(remain));
      for (const ReportDatabase& database : report_.databases) {
        if (database.state == DatabaseState::Kept) support::WriteLine(KeptDatabaseLine(database));
      }
      // Last: what a restart finishes, apart from what remains.
      for (const RestartPendingOperation& operation : report_.restartPending) {
        support::WriteLine(RestartPendingLine(operation));
      }
      // A preview that could not look everywhere (for what remains, or for
      // a hold) cannot call the machine clean, nor say that only changes
      // are left.
      code_ = PlanExitCode(changes, report_.serverRemains,
                           report_.remainsSearch == RemainsSearchState::Complete && outcome_.holdLookFailed.empty());
    } catch (const std::exception& e) {
      support::WriteErrorLine(platform::FromUtf8(e.what()));
      code_ = 1;
    }
  }

  // The report on standard output and in its file; the log closes last,
  // with the exit code they leave.
  int Report() {
    if (builder_) builder_->Finish();
    // Each purge says how many files and bytes it took, data or not.
    for (ReportCandidate& candidate : report_.candidates) {
      if (!ledger_) break;
      for (ReportAction& action : candidate.actions) {
        if (auto* purge = std::get_if<PurgeAction>(&action)) {
          const DatabaseLedger::PurgeCount count = ledger_->Purged(candidate.path);
          purge->files = count.files;
          purge->bytes = count.bytes;
        }
      }
    }
    installed_.reset();
    if (options_.Reporting()) {
      report_.changed = recording_->GetRecorder().MachineChanges() > 0;
      report_.exitCode = code_;
      report_.endedUtc = support::IsoUtc(machine_.clock->UtcNow());
    }
    if (options_.json) {
      if (machine_.console->Write(platform::Stream::Output, platform::FromUtf8(ReportJson(report_))) ==
          platform::WriteResult::Failed) {
        support::WriteErrorLine(
            u"fbsweep: o relat\u00F3rio JSON n\u00E3o p\u00F4de ser escrito na sa\u00EDda padr\u00E3o");
        code_ = 1;
      }
    }
    if (options_.reportFile) {
      // The document the file holds says how the run ended, also when
      // standard output failed it.
      report_.exitCode = code_;
      WriteReportFile(machine_, *options_.reportFile, ReportJson(report_));
    }
    if (log_) log_->Close(code_);
    return code_;
  }

 private:
  const RunOptions& options_;
  const RunParameters parameters_;
  // The machine as it is: the log and the report go there even in a
  // preview, which changes nothing else.
  const platform::Platform machine_;
  RunReport report_;
  std::unique_ptr<support::OperatorLog> log_;
  std::unique_ptr<support::ScopedLineTap> tap_;
  std::unique_ptr<RecordingPlatform> recording_;
  std::unique_ptr<ReportBuilder> builder_;
  std::unique_ptr<DatabaseLedger> ledger_;
  std::unique_ptr<platform::ScopedPlatform> installed_;
  std::vector<RefusedProgram> refused_;
  std::unique_ptr<ScopedRefusalListener> refusals_;
  RunOutcome outcome_;
  int code_ = 0;
  bool skipped_ = false;  // --busy-if kept the run from starting
};

}  // namespace

int RunWithOptions(const RunOptions& options, const std::optional<std::u16string>& toolVersion, std::int32_t buildDay) {
  OptionsRun run(options, toolVersion, buildDay);
  run.OpenOutputs();
  run.StartRecording();
  run.Run();
  run.FindRemains();
  run.Summarize();
  return run.Report();
}
