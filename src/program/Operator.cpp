#include "program/Operator.h"

#include <memory>

#include "files/ProgramTrust.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/recording/RecordingPlatform.h"
#include "program/PlannedChanges.h"
#include "program/RemainsReport.h"
#include "program/ReportBuilder.h"
#include "program/Run.h"
#include "program/RunLock.h"
#include "program/RunReport.h"
#include "support/ConsoleOut.h"
#include "support/FileTarget.h"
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
    support::WriteErrorLine(u"fbsweep: n\u00E3o foi poss\u00EDvel gravar o relat\u00F3rio " + path);
  }
}

}  // namespace

int RunFromCommandLine(const std::vector<std::u16string>& args,
                       const std::function<std::optional<std::u16string>()>& fileVersion) {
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
    case RunOptions::Action::UsageError:
      support::WriteErrorLine(options.error);
      return kExitUsage;
    case RunOptions::Action::Run:
      break;
  }
  // Without options the run is exactly the one it always was: nothing is
  // set up around it.
  if (options.Plain()) return RunGuarded();
  return RunWithOptions(options);
}

int RunWithOptions(const RunOptions& options) {
  // The machine as it is: the log and the report go there even in a
  // preview, which changes nothing else.
  const platform::Platform machine = platform::Current();

  RunReport report;
  report.mode = options.plan ? ReportMode::Plan : ReportMode::Run;
  report.machine = machine.environment->Get(u"COMPUTERNAME").value_or(std::u16string());
  report.startedUtc = support::IsoUtc(machine.clock->UtcNow());

  std::unique_ptr<support::OperatorLog> log;
  if (options.logFile) {
    log = std::make_unique<support::OperatorLog>(
        *machine.files, *machine.clock, *machine.console, *options.logFile,
        options.cmtrace ? support::LogFormat::CmTrace : support::LogFormat::Text, machine.processes->CurrentThreadId());
  }
  support::ScopedLineTap tap(log ? support::LineTap([&log](platform::Stream stream, const std::u16string& line) {
    log->Line(line, stream == platform::Stream::Error);
  })
                                 : support::LineTap());

  std::unique_ptr<RecordingPlatform> recording;
  std::unique_ptr<ReportBuilder> builder;
  std::unique_ptr<platform::ScopedPlatform> installed;
  if (options.plan || options.Reporting()) {
    recording = std::make_unique<RecordingPlatform>(machine, options.plan ? Mode::Preview : Mode::Observe);
    recording->outputToError = options.json;
    if (options.Reporting()) builder = std::make_unique<ReportBuilder>(report, options.plan);
    recording->onWrite = [&builder](platform::Stream stream, const std::u16string&) {
      if (builder && stream == platform::Stream::Output) builder->OnLine();
    };
    recording->GetRecorder().onChange = [&builder, &options](const Change& change) {
      if (builder) builder->OnChange(change);
      if (!options.plan) return;
      const std::u16string line = PlannedLine(change);
      try {
        if (!line.empty()) support::WriteLine(line);
      } catch (...) {
        // The change itself was recorded; the run's own next line will
        // meet the same console and end the run if it is gone.
      }
    };
    installed = std::make_unique<platform::ScopedPlatform>(recording->Areas());
  }

  // Programs the run would not start stay for a person, whether or not the
  // search below sees their installation.
  std::vector<RefusedProgram> refused;
  ScopedRefusalListener refusals(
      [&](const RefusedProgram& program) {
        refused.push_back(program);
        if (builder) builder->OnRefused(program);
      },
      [&](const JudgedAccount& account) { report.programAccounts.push_back(account); });

  std::vector<std::u16string> worked;
  int code = RunGuarded(&report.runLock, &worked, &report.processesKept);
  if (recording && code != kExitAnotherRunInProgress) {
    // Through the same layer as the run: a preview looks at the machine as
    // the run would leave it. While another run works, nothing is looked at.
    RemainsSearch search;
    try {
      search = FindFirebirdRemains(worked);
    } catch (const std::exception& e) {
      search.failures.push_back(RemainsFailure{u"remains", std::nullopt, platform::FromUtf8(e.what())});
    }
    // Refused programs stay for a person even when the search failed.
    for (const RefusedProgram& program : refused) {
      search.remains.push_back(RemainingUntrustedProgram{program.path, program.reason});
    }
    report.remains = std::move(search.remains);
    report.remainsFailures = std::move(search.failures);
    report.serverRemains = ServerRemains(report.remains);
    report.remainsSearch =
        report.remainsFailures.empty() ? RemainsSearchState::Complete : RemainsSearchState::Incomplete;
    // A run keeps its own exit code and says nothing of it on its console;
    // its report is marked. A preview says what it could not look at.
    if (options.plan) {
      for (const RemainsFailure& failure : report.remainsFailures) {
        try {
          support::WriteErrorLine(RemainsFailureLine(failure));
        } catch (...) {
          // The exit code below says it too.
        }
      }
    }
  }
  if (options.plan && code == 0) {
    const int changes = recording->GetRecorder().MachineChanges();
    try {
      support::WriteLine(PlanSummaryLine(changes));
      for (const Remain& remain : report.remains) support::WriteLine(RemainLine(remain));
      // A preview that could not look everywhere cannot call the machine
      // clean, nor say that only changes are left.
      code = PlanExitCode(changes, report.serverRemains, report.remainsSearch == RemainsSearchState::Complete);
    } catch (const std::exception& e) {
      support::WriteErrorLine(platform::FromUtf8(e.what()));
      code = 1;
    }
  }
  if (builder) builder->Finish();
  installed.reset();

  if (options.Reporting()) {
    report.changed = recording->GetRecorder().MachineChanges() > 0;
    report.exitCode = code;
    report.endedUtc = support::IsoUtc(machine.clock->UtcNow());
  }
  if (options.json) {
    if (machine.console->Write(platform::Stream::Output, platform::FromUtf8(ReportJson(report))) ==
        platform::WriteResult::Failed) {
      support::WriteErrorLine(
          u"fbsweep: o relat\u00F3rio JSON n\u00E3o p\u00F4de ser escrito na sa\u00EDda padr\u00E3o");
      code = 1;
    }
  }
  if (options.reportFile) {
    // The document the file holds says how the run ended, also when
    // standard output failed it.
    report.exitCode = code;
    WriteReportFile(machine, *options.reportFile, ReportJson(report));
  }
  if (log) log->Close(code);
  return code;
}
