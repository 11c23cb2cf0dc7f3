// The operator's side: the command line, the preview that changes nothing,
// the JSON report and the log, against the fake Windows.
#include <tuple>

#include "TestFake.h"
#include "support/SafeFile.h"
#include "platform/TextEncoding.h"
#include "platform/recording/RecordingPlatform.h"
#include "program/Operator.h"
#include "program/Run.h"
#include "program/RunLock.h"

namespace {

using platform::fake::FakeLocale;
using platform::fake::FakeProgram;
using platform::recording::Change;
using platform::recording::ChangeKind;
using platform::recording::Mode;
using platform::recording::RecordingPlatform;

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

TEST(OptionsTest, ParsesSwitchesAndRejectsTheRest) {
  using A = RunOptions::Action;
  struct Case {
    std::vector<std::u16string> args;
    A action;
    bool plan, json;
    std::u16string log;
    std::u16string errorNames;  // for a usage error: what its line must name
  } cases[] = {
      {{}, A::Run, false, false, u"", u""},
      {{u"--help"}, A::Help, false, false, u"", u""},
      {{u"/?"}, A::Help, false, false, u"", u""},
      {{u"-?"}, A::Help, false, false, u"", u""},
      {{u"-h"}, A::Help, false, false, u"", u""},
      {{u"--version"}, A::Version, false, false, u"", u""},
      {{u"--plan"}, A::Run, true, false, u"", u""},
      {{u"/N"}, A::Run, true, false, u"", u""},
      {{u"--plan", u"--json", u"--log", u"C:\\l\\f.log"}, A::Run, true, true, u"C:\\l\\f.log", u""},
      {{u"--log=D:\\x.log", u"--json"}, A::Run, false, true, u"D:\\x.log", u""},
      {{u"--plna"}, A::UsageError, false, false, u"", u"--plna"},
      {{u"--plan", u"extra"}, A::UsageError, false, false, u"", u"extra"},
      {{u"--plan", u"/N"}, A::UsageError, false, false, u"", u"/N"},  // the same switch twice
      {{u"--json", u"--json"}, A::UsageError, false, false, u"", u"--json"},
      {{u"--log", u"a", u"--log", u"b"}, A::UsageError, false, false, u"", u"--log"},
      {{u"--log"}, A::UsageError, false, false, u"", u"--log"},
      {{u"--log="}, A::UsageError, false, false, u"", u"--log"},
      // A switch after --log is never its file: these would otherwise run a
      // real removal with a log named after the switch.
      {{u"--log", u"--plan"}, A::UsageError, false, false, u"", u"--log=--plan"},
      {{u"--log", u"/N"}, A::UsageError, false, false, u"", u"--log=/N"},
      {{u"--log", u"--json"}, A::UsageError, false, false, u"", u"--json"},
      {{u"--plan", u"--log", u"--log=x"}, A::UsageError, false, false, u"", u"--log"},
      {{u"--log", u"-x.log"}, A::UsageError, false, false, u"", u"-x.log"},
      {{u"--log", u"/tmp/f.log"}, A::UsageError, false, false, u"", u"/tmp/f.log"},
      {{u"--plan", u"--log=--plan"}, A::Run, true, false, u"--plan", u""},
      {{u"--log=/N"}, A::Run, false, false, u"/N", u""},
      {{u"--help", u"--plan"}, A::UsageError, false, false, u"", u"--help"},
      {{u"--version", u"--help"}, A::UsageError, false, false, u"", u"--version"},
      {{u"--PLAN"}, A::UsageError, false, false, u"", u"--PLAN"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += platform::ToUtf8(a) + " ";
    const RunOptions o = ParseOptions(c.args);
    EXPECT_EQ(o.action, c.action) << name;
    if (c.action == A::UsageError) {
      EXPECT_NE(o.error.find(c.errorNames), std::u16string::npos) << name << platform::ToUtf8(o.error);
      EXPECT_EQ(o.error.find(u'\n'), std::u16string::npos) << name;
      continue;
    }
    EXPECT_EQ(o.plan, c.plan) << name;
    EXPECT_EQ(o.json, c.json) << name;
    EXPECT_EQ(o.logFile.value_or(u""), c.log) << name;
  }
}

TEST(OptionsTest, BusyIfTakesOneImageNameAndNoPath) {
  const struct {
    std::vector<std::u16string> args;
    std::u16string program;     // what the run compares, when accepted
    std::u16string errorNames;  // for a usage error: what its line must name
  } cases[] = {
      {{u"--busy-if", u"pdv.exe"}, u"pdv.exe", u""},
      {{u"--plan", u"--busy-if=PDV.EXE"}, u"PDV.EXE", u""},
      {{u"--busy-if", u"caixa 2.exe"}, u"caixa 2.exe", u""},
      // A path, a name without its extension or a pattern could never match
      // a process list entry: the guard would silently never fire.
      {{u"--busy-if", u"C:\\PDV\\pdv.exe"}, u"", u"C:\\PDV\\pdv.exe"},
      {{u"--busy-if", u"pdv/pdv.exe"}, u"", u"pdv/pdv.exe"},
      {{u"--busy-if", u"pdv"}, u"", u"pdv"},
      {{u"--busy-if", u"pdv."}, u"", u"pdv."},
      {{u"--busy-if", u"*.exe"}, u"", u"*.exe"},
      {{u"--busy-if"}, u"", u"--busy-if"},
      {{u"--busy-if="}, u"", u"--busy-if"},
      {{u"--busy-if", u"--plan"}, u"", u"--busy-if=--plan"},
      {{u"--busy-if", u"a.exe", u"--busy-if", u"b.exe"}, u"", u"--busy-if"},
      {{u"--help", u"--busy-if", u"a.exe"}, u"", u"--help"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += platform::ToUtf8(a) + " ";
    const RunOptions o = ParseOptions(c.args);
    if (c.program.empty()) {
      EXPECT_EQ(o.action, RunOptions::Action::UsageError) << name;
      EXPECT_NE(o.error.find(c.errorNames), std::u16string::npos) << name << platform::ToUtf8(o.error);
      continue;
    }
    EXPECT_EQ(o.action, RunOptions::Action::Run) << name << platform::ToUtf8(o.error);
    EXPECT_EQ(o.busyIf.value_or(u""), c.program) << name;
    EXPECT_FALSE(o.Plain()) << name;
  }
}

// A machine with a registered 2.5 server that runs, a "_RT_" installation
// whose files survive its uninstaller, and a folder retired 90 days ago.
class OperatorTest : public FakeTest {
 protected:
  const std::u16string kFb25 = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  const std::u16string kRt = u"C:\\Program Files\\Firebird\\Firebird_RT_30\\";
  const std::u16string kOld = u"C:\\Program Files\\Firebird\\Firebird_RT_20_OLD051024_100000\\";
  std::uint32_t serverPid = 0;

  void SetUp() override {
    os.locale.Use(FakeLocale::BrazilianPortuguese());
    os.clock.now = {2025, 1, 3, 14, 5, 0, 0};  // the retired folder is 90 days old
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"COMPUTERNAME", u"LOJA-01");
  }
  void PrepareMachine() {
    os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                          u"DefaultInstance", kFb25);
    os.files.AddFile(kFb25 + u"bin\\fbclient.dll", 10);
    os.files.AddFile(kFb25 + u"bin\\fbserver.exe", 10);
    os.processes.AddProgram(kFb25 + u"bin\\instsvc.exe", FakeProgram::EndsAtOnce());
    // The uninstallers remove nothing: what a preview assumes, so that the
    // run that follows takes exactly the steps the preview showed.
    os.processes.AddProgram(kFb25 + u"unins000.exe", FakeProgram::EndsAtOnce());
    os.processes.AddProgram(kRt + u"unins000.exe", FakeProgram::EndsAtOnce());
    os.files.AddFile(kRt + u"fbclient.dll", 10);
    os.files.AddFile(kRt + u"DADOS.FDB", 10);
    os.files.AddFile(kOld + u"DADOS.FDB", 10);
    os.files.AddFile(kOld + u"logs\\firebird.log", 10);
    serverPid = os.processes.Run(kFb25 + u"bin\\fbserver.exe");
  }
  // Everything the fake saw change.
  auto MachineTouches() {
    return std::make_tuple(os.files.calls.size(), os.processes.creations.size(), os.processes.shellLaunches.size(),
                           os.processes.terminations.size(), os.clock.ElapsedMs());
  }
  // The run under the recording layer: its console and its changes.
  std::pair<std::u16string, std::vector<Change>> Recorded(Mode mode) {
    os.console.output.clear();
    RecordingPlatform recording(os.Areas(), mode);
    platform::ScopedPlatform installed(recording.Areas());
    EXPECT_EQ(RunGuarded(), 0);
    return {os.console.output, recording.GetRecorder().Changes()};
  }
  std::string FileText(const std::u16string& path) {
    std::uint32_t error = 0;
    return os.files.ReadWholeFile(path, error).value_or("<missing>");
  }
};

TEST_F(OperatorTest, HelpVersionAndUsageErrorsReadNothing) {
  PrepareMachine();
  const auto before = MachineTouches();
  auto version = [] { return std::optional<std::u16string>(u"1.2.3.4"); };
  struct Case {
    std::vector<std::u16string> args;
    int exit;
    std::u16string output, errorStart;
  } cases[] = {
      {{u"/?"}, 0, UsageText(), u""},
      {{u"--version"}, 0, u"fbsweep 1.2.3.4\r\n", u""},
      {{u"--plna"}, 2, u"", u"fbsweep: argumento desconhecido: --plna"},
      {{u"--plan", u"--plan"}, 2, u"", u"fbsweep: "},
      {{u"--log", u"--plan"}, 2, u"", u"fbsweep: --log "},
      {{u"--log", u"/N"}, 2, u"", u"fbsweep: --log "},
  };
  for (const auto& c : cases) {
    os.console.output.clear();
    os.console.error.clear();
    EXPECT_EQ(RunFromCommandLine(c.args, version), c.exit);
    EXPECT_EQ(os.console.output, c.output);
    EXPECT_EQ(os.console.error.rfind(c.errorStart, 0), 0u) << platform::ToUtf8(os.console.error);
    if (c.exit == 2) {
      EXPECT_EQ(os.console.error.find(u"\r\n"), os.console.error.size() - 2);  // one line
    }
  }
  EXPECT_TRUE(os.synchronization.attempts.empty());  // not even the run lock
  EXPECT_EQ(os.files.searches, 0);
  EXPECT_EQ(os.files.fileChecks, 0);
  EXPECT_TRUE(os.registry.opens.empty());
  EXPECT_EQ(os.processes.snapshots, 0);
  EXPECT_EQ(MachineTouches(), before);
}

TEST_F(OperatorTest, OverlayShowsRecordedChangesToLaterReadsAndNothingReachesTheMachine) {
  const std::u16string dir = u"C:\\FB\\Firebird_RT_30";
  os.files.AddFile(dir + u"\\fbclient.dll", 10);
  os.files.AddFile(dir + u"\\DADOS.FDB", 10);
  os.files.AddDirectory(u"C:\\FB\\Other");
  const std::uint32_t server = os.processes.Run(u"C:\\FB\\fbserver.exe");
  const std::uint32_t other = os.processes.Run(u"C:\\Tools\\notepad.exe");

  RecordingPlatform recording(os.Areas(), Mode::Preview);
  platform::ScopedPlatform installed(recording.Areas());
  auto& files = platform::Files();
  auto names = [&](const std::u16string& pattern) {
    std::u16string all;
    auto search = files.FindFirst(pattern);
    platform::FindData e;
    while (search && search->Next(e)) {
      if (e.name != u"." && e.name != u"..") all += e.name + u";";
    }
    return all;
  };

  // A deleted file is gone from the next test and the next listing.
  EXPECT_TRUE(files.RemoveFile(dir + u"\\fbclient.dll"));
  EXPECT_FALSE(files.FileExists(dir + u"\\fbclient.dll"));
  EXPECT_EQ(names(dir + u"\\*.*"), u"DADOS.FDB;");
  EXPECT_FALSE(files.RemoveFile(dir + u"\\fbclient.dll"));  // as Windows: already gone

  // A renamed folder answers under its new name, with what it holds.
  const std::u16string retired = u"C:\\FB\\Firebird_RT_30_OLD030724_140509";
  EXPECT_TRUE(files.Rename(dir, retired));
  EXPECT_FALSE(files.DirectoryExists(dir + u"\\"));
  EXPECT_TRUE(files.DirectoryExists(retired + u"\\"));
  EXPECT_TRUE(files.FileExists(retired + u"\\DADOS.FDB"));
  EXPECT_FALSE(files.FileExists(retired + u"\\fbclient.dll"));
  EXPECT_EQ(names(u"C:\\FB\\*.*"), u"Other;Firebird_RT_30_OLD030724_140509;");
  EXPECT_EQ(names(u"C:\\FB\\*_OLD*"), u"Firebird_RT_30_OLD030724_140509;");
  EXPECT_FALSE(files.Rename(dir, u"C:\\FB\\again"));  // the old name is gone

  // A file written into it can be read back and is listed.
  std::uint32_t error = 0;
  {
    support::SafeOpenFailure failure;
    auto written =
        support::OpenFileSafely(files, retired + u"\\DataTelvarin.dat", platform::WriteMode::Replace, false, failure);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->Write("log\r\n", error));
  }
  EXPECT_EQ(files.ReadWholeFile(retired + u"\\DataTelvarin.dat", error).value_or(""), "log\r\n");
  EXPECT_EQ(names(retired + u"\\*"), u"DADOS.FDB;DataTelvarin.dat;");
  // A folder is removed only once the overlay shows it empty.
  EXPECT_FALSE(files.RemoveEmptyDirectory(retired));
  EXPECT_TRUE(files.RemoveFile(retired + u"\\DADOS.FDB"));
  EXPECT_TRUE(files.RemoveFile(retired + u"\\DataTelvarin.dat"));
  EXPECT_TRUE(files.RemoveEmptyDirectory(retired));
  EXPECT_FALSE(files.DirectoryExists(retired));

  // An ended process is gone from the next snapshot and cannot be opened.
  auto process = platform::Procs().Open(server, platform::kProcessTerminate);
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(process->Terminate(0));
  auto snapshot = platform::Procs().Snapshot().value();
  for (const auto& e : snapshot) EXPECT_NE(e.pid, server);
  EXPECT_NE(std::find_if(snapshot.begin(), snapshot.end(), [&](auto& e) { return e.pid == other; }), snapshot.end());
  EXPECT_EQ(platform::Procs().Open(server, platform::kProcessTerminate), nullptr);

  // The machine itself saw none of it.
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.files.FileExists(dir + u"\\fbclient.dll"));
  EXPECT_EQ(os.files.Find(retired), nullptr);
  EXPECT_TRUE(os.processes.IsRunning(server));
  EXPECT_TRUE(os.processes.terminations.empty());

  std::vector<ChangeKind> kinds;
  for (const auto& c : recording.GetRecorder().Changes()) {
    if (c.done) kinds.push_back(c.kind);
  }
  EXPECT_EQ(kinds, (std::vector<ChangeKind>{ChangeKind::FileDeleted, ChangeKind::Renamed, ChangeKind::FileWritten,
                                            ChangeKind::FileDeleted, ChangeKind::FileDeleted, ChangeKind::FolderDeleted,
                                            ChangeKind::ProcessEnded}));
}

// Once a preview has listed a folder, whether its entries are there and
// their attributes come from that listing (a file the machine lost since is
// still there for the preview), but a link is asked where it leads.
TEST_F(OperatorTest, APreviewAnswersFromAFoldersListingButAsksWhereALinkLeads) {
  const std::u16string dir = u"C:\\FB\\Firebird_OLD010120_093000";
  os.files.AddFile(dir + u"\\a.dll", 10, 0, platform::kAttrHidden);
  os.files.AddLink(dir + u"\\gone", u"D:\\Nowhere");
  const auto attributes = os.files.GetAttributes(dir + u"\\a.dll");
  ASSERT_TRUE(attributes && (*attributes & platform::kAttrHidden));
  RecordingPlatform recording(os.Areas(), Mode::Preview);
  platform::ScopedPlatform installed(recording.Areas());
  auto& files = platform::Files();
  EXPECT_TRUE(files.FindFirst(dir + u"\\*.*"));
  ASSERT_TRUE(os.files.RemoveFile(dir + u"\\a.dll"));  // behind the preview's back
  EXPECT_TRUE(files.FileExists(dir + u"\\a.dll"));
  EXPECT_FALSE(files.DirectoryExists(dir + u"\\a.dll"));
  EXPECT_EQ(files.GetAttributes(dir + u"\\a.dll"), attributes);
  EXPECT_FALSE(files.DirectoryExists(dir + u"\\gone"));  // a link to nothing names nothing
}

TEST_F(OperatorTest, PreviewTakesTheStepsTheRunTakesWithoutTimeOrChanges) {
  PrepareMachine();
  auto [previewLines, planned] = Recorded(Mode::Preview);
  // No real time passed and nothing reached the machine.
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
  EXPECT_TRUE(os.clock.Sleeps().empty());
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.processes.creations.empty());
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  EXPECT_TRUE(os.processes.terminations.empty());
  EXPECT_TRUE(os.processes.IsRunning(serverPid));

  auto [runLines, done] = Recorded(Mode::Observe);
  EXPECT_GT(os.clock.ElapsedMs(), 10'000u);  // the run's own waits
  // The same console lines (the retired name's time stamp included, as the
  // preview's clock moves as the run's does) and the same changes.
  EXPECT_EQ(platform::ToUtf8(previewLines), platform::ToUtf8(runLines));
  ASSERT_EQ(planned.size(), done.size());
  for (size_t i = 0; i < planned.size(); ++i) {
    EXPECT_EQ(planned[i].kind, done[i].kind) << i;
    EXPECT_EQ(platform::ToUtf8(planned[i].path), platform::ToUtf8(done[i].path)) << i;
    EXPECT_EQ(platform::ToUtf8(planned[i].target), platform::ToUtf8(done[i].target)) << i;
    EXPECT_EQ(planned[i].pid, done[i].pid) << i;
    EXPECT_EQ(planned[i].done, done[i].done) << i;
  }
  // What the run did: stopped the service, ran both uninstallers, retired
  // the "_RT_" folder, purged the old one and ended the server.
  EXPECT_EQ(os.processes.shellLaunches.size(), 1u);
  EXPECT_EQ(os.processes.creations.size(), 2u);  // the two uninstallers
  EXPECT_FALSE(os.files.DirectoryExists(kOld));
  EXPECT_FALSE(os.files.DirectoryExists(kRt));
  EXPECT_FALSE(os.processes.IsRunning(serverPid));
}

// What the machine would refuse, the preview refuses too: a DLL held open by
// a client program (so neither it nor its folder can go), a run log left
// read-only in that folder, a service tool that is no program, and a purge
// over a held database.
TEST_F(OperatorTest, PreviewRefusesWhatTheMachineWouldRefuse) {
  const std::u16string fb30 = u"C:\\Program Files\\Firebird\\Firebird_3_0\\";
  os.processes.AddProgram(fb30 + u"instsvc.exe", FakeProgram::FailsToStart());
  os.processes.AddProgram(fb30 + u"unins000.exe", FakeProgram::EndsAtOnce());
  os.processes.AddProgram(kRt + u"unins000.exe", FakeProgram::EndsAtOnce());
  os.files.AddFile(kRt + u"fbclient.dll", 10).locked = true;
  os.files.AddFile(kRt + u"gbak.exe", 10);
  os.files.AddFile(kRt + u"DataTelvarin.dat", 10, 0, platform::kAttrReadOnly);
  os.files.AddFile(kOld + u"DADOS.FDB", 10).locked = true;
  os.files.AddFile(kOld + u"logs\\firebird.log", 10);

  auto key = [](const std::vector<Change>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) {
      if (!platform::recording::ChangesMachine(c.kind)) continue;
      out.push_back(platform::ToUtf8(c.path) + (c.target.empty() ? "" : " -> " + platform::ToUtf8(c.target)) +
                    (c.done ? " done" : " refused"));
    }
    return out;
  };
  auto [previewLines, planned] = Recorded(Mode::Preview);
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  const std::string rt = "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30";
  const std::string old = "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_20_OLD051024_100000";
  const auto plannedKeys = key(planned);
  auto has = [&](const std::string& k) {
    return std::find(plannedKeys.begin(), plannedKeys.end(), k) != plannedKeys.end();
  };
  std::string all;
  for (const auto& k : plannedKeys) all += k + "\n";
  EXPECT_TRUE(has("C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\instsvc.exe -> stop refused")) << all;
  EXPECT_TRUE(has(rt + "\\fbclient.dll refused")) << all;
  EXPECT_TRUE(has(rt + "\\gbak.exe done")) << all;
  const auto rename = std::find_if(plannedKeys.begin(), plannedKeys.end(),
                                   [&](const std::string& k) { return k.rfind(rt + " -> " + rt + "_OLD", 0) == 0; });
  ASSERT_NE(rename, plannedKeys.end()) << all;
  EXPECT_EQ(rename->substr(rename->size() - 8), " refused");
  EXPECT_TRUE(has(rt + "\\DataTelvarin.dat refused")) << all;
  EXPECT_TRUE(has(old + "\\DADOS.FDB refused")) << all;
  EXPECT_TRUE(has(old + "\\logs\\firebird.log done")) << all;

  // The run meets the same refusals, step for step.
  auto [runLines, done] = Recorded(Mode::Observe);
  EXPECT_EQ(platform::ToUtf8(previewLines), platform::ToUtf8(runLines));
  EXPECT_EQ(plannedKeys, key(done));
  EXPECT_TRUE(os.files.DirectoryExists(kRt));  // it kept its name
  EXPECT_TRUE(os.files.FileExists(kOld + u"DADOS.FDB"));
}

// A preview reads a start's command line as CreateProcess does, so it
// foresees the run's start whether or not the program is quoted: the
// unquoted line whose folder has a blank starts its program in both.
TEST_F(OperatorTest, APreviewStartsAProgramExactlyWhenTheRunDoes) {
  const std::u16string dir = u"C:\\Program Files\\Caixa 2\\";
  os.processes.AddProgram(dir + u"unins000.exe", FakeProgram::EndsAtOnce());
  const struct {
    std::u16string commandLine;
    bool starts;
  } cases[] = {
      {u"\"" + dir + u"unins000.exe\" /SILENT", true},
      {dir + u"unins000.exe /SILENT /NORESTART", true},
      {dir + u"unins000 /SILENT", true},
      {dir + u"unins001.exe /SILENT", false},
  };
  auto started = [&](Mode mode, const std::u16string& commandLine) {
    RecordingPlatform recording(os.Areas(), mode);
    platform::ProcessStart start;
    start.commandLine = commandLine;
    const bool returned = recording.Areas().processes->Create(start) != nullptr;
    const auto& changes = recording.GetRecorder().Changes();
    EXPECT_EQ(changes.empty() ? false : changes.back().done, returned);
    return returned;
  };
  for (const auto& c : cases) {
    const std::string name = platform::ToUtf8(c.commandLine);
    EXPECT_EQ(started(Mode::Preview, c.commandLine), c.starts) << name;
    EXPECT_EQ(started(Mode::Observe, c.commandLine), c.starts) << name;
  }
  EXPECT_EQ(os.processes.creations.size(), std::size(cases));  // only the runs reached the machine
}

TEST_F(OperatorTest, PlanExitsThreeForASingleChange) {
  // A running server beside an empty Firebird folder: the final sweep is
  // the one change a run would make.
  os.files.AddDirectory(u"C:\\Program Files\\Firebird");
  os.processes.Run(u"C:\\Apps\\fbserver.exe");
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3);
  EXPECT_EQ(os.console.output.substr(os.console.output.rfind(u"[PLANEJADO]")),
            U("[PLANEJADO] Resumo: 1 alteração prevista; nada foi alterado.\r\n"));
}

TEST_F(OperatorTest, PreviewStillPurgesAnOlderFolderWhoseNameStartsLikeOneItRetired) {
  // FIREBIRD_RT_30 is retired first; FIREBIRD_RT_30_OLD051024_100000 (90 days
  // old) begins with its name but is another folder.
  const std::u16string older = u"C:\\Program Files\\Firebird\\Firebird_RT_30_OLD051024_100000\\";
  os.processes.AddProgram(kRt + u"unins000.exe", FakeProgram::EndsAtOnce());
  os.files.AddFile(kRt + u"fbclient.dll", 10);
  os.files.AddFile(older + u"DADOS.FDB", 10);
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3);
  const std::u16string& out = os.console.output;
  const auto renamed = out.find(u"[PLANEJADO] Renomear C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30 para");
  const auto purged =
      out.find(u"[PLANEJADO] Excluir arquivo C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30_OLD051024_100000\\DADOS.FDB");
  EXPECT_NE(renamed, std::u16string::npos) << platform::ToUtf8(out);
  EXPECT_NE(purged, std::u16string::npos) << platform::ToUtf8(out);
  EXPECT_LT(renamed, purged);
}

TEST_F(OperatorTest, PlanAnnouncesEachChangeAndExitsThreeThenZeroOnACleanMachine) {
  PrepareMachine();
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3);
  const std::u16string& out = os.console.output;
  const std::u16string rt = u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30";
  for (const std::u16string& line : std::vector<std::u16string>{
           U("[PLANEJADO] Parar o serviço Firebird: C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc.exe "
             "stop\r\n"),
           u"[PLANEJADO] Finalizar processo fbserver.exe (PID " + platform::FromUtf8(std::to_string(serverPid)) +
               u")\r\n",
           u"[PLANEJADO] Executar \"" + rt +
               U("\\unins000.exe\" /SILENT /SUPPRESSMSGBOXES /NORESTART (a prévia supõe que ele não remove "
                 "nada)\r\n"),
           u"[PLANEJADO] Excluir arquivo " + rt + u"\\fbclient.dll\r\n",
           u"[PLANEJADO] Renomear " + rt + u" para " + rt + u"_OLD030125_140",
           u"[PLANEJADO] Gravar arquivo " + rt + u"_OLD030125_140",
           u"[PLANEJADO] Excluir arquivo C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_20_OLD051024_100000\\DADOS.FDB\r\n",
           u"[PLANEJADO] Excluir pasta C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_20_OLD051024_100000\\logs\r\n",
           u"Excluindo Dir OLD:051024\r\n",
       }) {
    EXPECT_NE(out.find(line), std::u16string::npos) << platform::ToUtf8(line);
  }
  // Each announcement comes after the run's own line for the same step.
  EXPECT_LT(out.find(u"Renomeando " + rt), out.find(u"[PLANEJADO] Renomear " + rt));
  // The run log is in the folder before its first binary goes.
  EXPECT_LT(out.find(u"[PLANEJADO] Gravar arquivo " + rt + u"\\DataTelvarin.dat\r\n"),
            out.find(u"[PLANEJADO] Excluir arquivo " + rt + u"\\fbclient.dll\r\n"));
  // After the summary, what a run would leave: the preview cannot know what
  // the 2.5 uninstaller removes, so its registration and server stay.
  const std::u16string summary = U("[PLANEJADO] Resumo: 13 alterações previstas; nada foi alterado.\r\n");
  ASSERT_NE(out.find(summary), std::u16string::npos);
  const std::u16string remains = U("[PLANEJADO] Permanece a instância registrada DefaultInstance (registro de 64 "
                                   "bits): ") +
                                 kFb25 + u" (a pasta existe)\r\n" + u"[PLANEJADO] Permanece o programa servidor " +
                                 kFb25 + u"bin\\fbserver.exe\r\n";
  const std::u16string after = out.substr(out.find(summary) + summary.size());
  EXPECT_EQ(after.substr(0, remains.size()), remains);
  // Then the database the retired folder keeps, and the first day a run
  // deletes it: 61 days after its stamp.
  const std::u16string kept = after.substr(remains.size());
  EXPECT_EQ(kept.rfind(u"[PLANEJADO] Permanece o banco de dados " + rt + u"_OLD030125_140", 0), 0u)
      << platform::ToUtf8(kept);
  const std::u16string tail = U("\\DADOS.FDB (10 bytes) na pasta ");
  EXPECT_NE(kept.find(tail), std::u16string::npos) << platform::ToUtf8(kept);
  const std::u16string end = U("\\, excluído por uma execução a partir de 2025-03-05\r\n");
  EXPECT_TRUE(kept.size() >= end.size() && kept.compare(kept.size() - end.size(), end.size(), end) == 0)
      << platform::ToUtf8(kept);
  EXPECT_EQ(kept.find(u"\r\n"), kept.size() - 2) << "one line";
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);

  // A machine with nothing to do.
  platform::fake::FakeWindows clean;
  clean.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  EXPECT_EQ(RunFromCommandLine({u"/N"}, nullptr), 0);
  EXPECT_EQ(clean.console.output, U("[PLANEJADO] Nenhuma alteração prevista.\r\n"));
}

TEST_F(OperatorTest, JsonReportGoesAloneToStandardOutput) {
  PrepareMachine();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  // The console lines went to standard error.
  EXPECT_EQ(os.console.error.rfind(kFb25 + u"bin\\\r\n", 0), 0u);
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  for (const char* part : {R"("mode": "run")",
                           R"("machine": "LOJA-01")",
                           R"("startedUtc": "2025-01-03T14:05:00Z")",
                           R"("kind": "retired")",
                           R"("type": "purge")",
                           R"("stamp": "051024")",
                           R"("ageDays": 90)",
                           R"("deleted": true)",
                           R"("type": "uninstaller")",
                           R"("endedInTime": true)",
                           R"("tool": "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\bin\\instsvc.exe")",
                           R"("tool": null)",
                           R"("mask": "*.dll")",
                           R"("count": 1)",
                           R"("type": "folderRetired")",
                           R"("renamed": true)",
                           R"("type": "runLog")",
                           R"("written": true)",
                           R"("image": "fbserver.exe")",
                           R"("changed": true)",
                           R"("exitCode": 0)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // The retire writes its run log twice (before the binaries go, and whole
  // after the rename); the report names it once, where it stays.
  const auto runLog = json.find(R"("type": "runLog")");
  EXPECT_EQ(json.find(R"("type": "runLog")", runLog + 1), std::string::npos) << json;
  EXPECT_GT(runLog, json.find(R"("type": "folderRetired")")) << json;
}

// An uninstaller is judged for its folder's fate and again, held open, just
// before it starts: its owner is still one account of the report.
TEST_F(OperatorTest, JsonReportListsEachProgramsAccountOnce) {
  PrepareMachine();
  const std::u16string technician = u"S-1-5-21-1-2-3-1001";
  os.processes.standings[technician] = {platform::AccountStanding::Membership::Member, false};
  os.registry.SetDword(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                       u"EnableLUA", 0);
  const platform::EntrySecurity owned{technician,
                                      true,
                                      {{platform::AccessRule::Kind::Allow, u"S-1-5-18", 0x1F01FF, false},
                                       {platform::AccessRule::Kind::Allow, u"S-1-5-32-544", 0x1F01FF, false},
                                       {platform::AccessRule::Kind::Allow, technician, 0x1F01FF, false}}};
  os.files.Find(kFb25 + u"unins000.exe")->security = owned;
  os.files.Find(u"C:\\Program Files\\Firebird\\Firebird_2_5")->security = owned;
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  // The uninstaller ran: the account was trusted.
  EXPECT_NE(json.find(R"("type": "uninstaller")"), std::string::npos) << json;
  // Once for the uninstaller (and once for the service tool, a program of
  // its own in the same folder).
  const std::string entry = "unins000.exe\",\n      \"account\": \"S-1-5-21-1-2-3-1001\"";
  const auto first = json.find(entry);
  ASSERT_NE(first, std::string::npos) << json;
  EXPECT_EQ(json.find(entry, first + 1), std::string::npos) << json;
}

TEST_F(OperatorTest, JsonReportSaysWhatFailedAsFailed) {
  // A service tool the shell cannot start, a server that refuses to end and
  // one that cannot even be opened: none of it happened.
  const std::u16string dir = u"C:\\Program Files\\Firebird\\Firebird_3_0\\";
  os.processes.AddProgram(dir + u"instsvc.exe", FakeProgram::FailsToStart());
  os.processes.AddProgram(dir + u"unins000.exe", FakeProgram::EndsAtOnce());
  platform::fake::ProcessTraits refuses;
  refuses.refusesTermination = true;
  const std::uint32_t stubborn = os.processes.Run(dir + u"fbserver.exe", refuses);
  platform::fake::ProcessTraits closed;
  closed.opens = false;
  const std::uint32_t guarded = os.processes.Run(dir + u"fbguard.exe", closed);

  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  const std::string tool = "\"tool\": \"C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\FIREBIRD_3_0\\\\instsvc.exe\"";
  EXPECT_NE(json.find(tool + ",\n          \"started\": false"), std::string::npos) << json;
  for (std::uint32_t pid : {stubborn, guarded}) {
    const std::string entry =
        "\"pid\": " + std::to_string(pid) + ",\n      \"planned\": false,\n      \"ended\": false";
    const auto at = json.find(entry);
    EXPECT_NE(at, std::string::npos) << entry << "\n" << json;
    EXPECT_EQ(json.find(entry, at + 1), std::string::npos) << "listed twice: " << pid;  // however many attempts
  }
  EXPECT_EQ(json.find("\"ended\": true"), std::string::npos) << json;
  EXPECT_TRUE(os.processes.IsRunning(stubborn));
}

TEST_F(OperatorTest, PlanJsonSaysPlannedAndChangesNothing) {
  PrepareMachine();
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), 3);
  const std::string json = platform::ToUtf8(os.console.output);
  for (const char* part : {R"("mode": "plan")", R"("planned": true)", R"("exitCode": 3)", R"("changed": true)",
                           R"("endedInTime": null)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  EXPECT_EQ(json.find(R"("planned": false)"), std::string::npos);
  EXPECT_NE(os.console.error.find(U("[PLANEJADO] Resumo: ")), std::u16string::npos);
  EXPECT_TRUE(os.files.calls.empty());
}

TEST_F(OperatorTest, LogAppendsEveryLineWithItsTimeAndTheExitCode) {
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\A");
  os.clock.utcOffsetMinutes = -180;
  const std::u16string log = u"C:\\logs\\fbsweep\\run.log";
  EXPECT_EQ(RunFromCommandLine({u"--log", log}, nullptr), 0);
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--log=" + log}, nullptr), 0);
  EXPECT_EQ(FileText(log),
            "2025-01-03T17:05:00Z C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            "2025-01-03T17:05:00Z C:\\PROGRAM FILES\\FIREBIRD\\A\\\r\n"
            "2025-01-03T17:05:00Z Fim, c\xC3\xB3"
            "digo de sa\xC3\xAD"
            "da 0\r\n"
            "2025-01-03T17:05:00Z C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            "2025-01-03T17:05:00Z C:\\PROGRAM FILES\\FIREBIRD\\A\\\r\n"
            "2025-01-03T17:05:00Z [PLANEJADO] Nenhuma altera\xC3\xA7\xC3\xA3o prevista.\r\n"
            "2025-01-03T17:05:00Z Fim, c\xC3\xB3"
            "digo de sa\xC3\xAD"
            "da 0\r\n");
  EXPECT_EQ(os.console.error, u"");
}

TEST_F(OperatorTest, UnwritableLogIsReportedOnceAndChangesNothingElse) {
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\A");
  os.files.AddDirectory(u"C:\\logs");
  os.files.writeErrors[u"C:\\LOGS\\RUN.LOG"] = 5;
  EXPECT_EQ(RunFromCommandLine({u"--log", u"C:\\logs\\run.log"}, nullptr), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\A\\\r\n");
  EXPECT_EQ(os.console.error, U("fbsweep: não foi possível gravar o log C:\\logs\\run.log (erro 5); a execução "
                                "continua sem ele\r\n"));
}

TEST_F(OperatorTest, LogThroughALinkIsRefusedOnceAndTheRunGoesOn) {
  // A folder any user could create first, with the log's name a link.
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\A");
  os.files.AddFileWithContent(u"C:\\Windows\\win.ini", "[fonts]\r\n");
  os.files.AddSeamlessLink(u"C:\\ProgramData\\fbsweep\\fbsweep.log", u"C:\\Windows\\win.ini");
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--log", u"C:\\ProgramData\\fbsweep\\fbsweep.log"}, nullptr), 0);
  EXPECT_NE(os.console.output.find(U("[PLANEJADO] Nenhuma alteração prevista.")), std::u16string::npos);
  EXPECT_EQ(os.console.error, U("fbsweep: o log C:\\ProgramData\\fbsweep\\fbsweep.log não foi gravado: o arquivo "
                                "leva a C:\\Windows\\win.ini; a execução continua sem ele\r\n"));
  EXPECT_EQ(FileText(u"C:\\Windows\\win.ini"), "[fonts]\r\n");
}

TEST_F(OperatorTest, APreviewWaitsItsTurnLikeARunAndSaysSoInReportAndLog) {
  PrepareMachine();
  os.synchronization.ownedElsewhere.insert(kRunLockName);
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json", u"--log", u"C:\\l\\run.log"}, nullptr),
            kExitAnotherRunInProgress);
  const std::string json = platform::ToUtf8(os.console.output);
  EXPECT_NE(json.find(R"("exitCode": 1618)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("candidates": [])"), std::string::npos) << json;
  EXPECT_EQ(os.console.error.find(U("[PLANEJADO]")), std::u16string::npos);  // no summary: nothing was looked at
  EXPECT_NE(FileText(u"C:\\l\\run.log")
                .find("Fim, c\xC3\xB3"
                      "digo de sa\xC3\xAD"
                      "da 1618\r\n"),
            std::string::npos);
  EXPECT_TRUE(os.files.PathsOf(u"RemoveFile").empty());
}

// --busy-if: while the named program runs, a run and a preview change
// nothing, look at nothing and ask to be tried later, as when another run
// holds the lock; the name is compared as Windows compares file names.
TEST_F(OperatorTest, BusyIfAnswersTryLaterAndChangesNothingWhileTheProgramRuns) {
  PrepareMachine();
  const std::uint32_t pos = os.processes.Run(u"C:\\PDV\\Pdv.Exe");
  for (const std::vector<std::u16string>& args :
       {std::vector<std::u16string>{u"--busy-if", u"pdv.exe", u"--log", u"C:\\l\\run.log"},
        std::vector<std::u16string>{u"--plan", u"--json", u"--busy-if", u"PDV.EXE"}}) {
    os.console.output.clear();
    os.console.error.clear();
    const auto before = MachineTouches();
    EXPECT_EQ(RunFromCommandLine(args, nullptr), kExitAnotherRunInProgress);
    EXPECT_NE(os.console.error.find(U("está em execução nesta máquina; nada foi alterado")), std::u16string::npos)
        << platform::ToUtf8(os.console.error);
    EXPECT_EQ(os.console.error.find(U("[PLANEJADO]")), std::u16string::npos);
    EXPECT_EQ(std::get<1>(MachineTouches()), std::get<1>(before));  // no uninstaller started
    EXPECT_EQ(std::get<3>(MachineTouches()), std::get<3>(before));  // no process ended
    EXPECT_EQ(std::get<4>(MachineTouches()), std::get<4>(before));  // no waits
  }
  EXPECT_TRUE(os.files.PathsOf(u"RemoveFile").empty());
  EXPECT_TRUE(os.files.PathsOf(u"Rename").empty());
  EXPECT_TRUE(os.processes.IsRunning(serverPid));
  EXPECT_NE(platform::ToUtf8(os.console.output).find(R"("exitCode": 1618)"), std::string::npos);
  EXPECT_NE(platform::ToUtf8(os.console.output).find(R"("candidates": [])"), std::string::npos);
  EXPECT_NE(FileText(u"C:\\l\\run.log").find("da 1618\r\n"), std::string::npos);

  // Once it has ended, the same command line runs.
  os.processes.Exit(pos);
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--busy-if", u"pdv.exe"}, nullptr), 3);
  EXPECT_EQ(RunFromCommandLine({u"--busy-if", u"pdv.exe"}, nullptr), 0);
  EXPECT_FALSE(os.processes.IsRunning(serverPid));
}

TEST_F(OperatorTest, BusyIfChangesNothingWhenTheProcessListCannotBeRead) {
  PrepareMachine();
  os.processes.snapshotFails = true;
  const auto before = MachineTouches();
  EXPECT_EQ(RunFromCommandLine({u"--busy-if", u"pdv.exe"}, nullptr), 1);
  EXPECT_EQ(MachineTouches(), before);
  EXPECT_NE(os.console.error.find(U("a lista de processos não pôde ser lida")), std::u16string::npos);
}

}  // namespace
