// A run can stop between any two of its calls to Windows (the power goes,
// a deployment engine ends it at its time limit), and any single call can
// fail (a file held, access denied, a full disk). For a few typical machines
// and every call that changes one, this breaks the run at that call, then
// starts a second run on what is left and checks that the machine ends as an
// uninterrupted run leaves it.
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "FaultInjection.h"
#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

using platform::fake::FakeFileSystem;
using platform::fake::FakeLocale;
using platform::fake::FakeProgram;
using platform::fake::FakeWindows;

const std::u16string kPf = u"C:\\Program Files\\Firebird\\";
const std::u16string kLogs = u"C:\\Logs\\";
const std::u16string kReport = kLogs + u"fbsweep.json";
const std::u16string kOperatorLog = kLogs + u"fbsweep.log";

// An uninstaller that takes away `removes` (relative to its folder) and
// leaves the rest, as one does with files it did not install.
void AddUninstaller(FakeWindows& os, const std::u16string& dir, std::vector<std::u16string> removes) {
  FakeProgram program = FakeProgram::Window(300, 1500);
  FakeFileSystem* files = &os.files;
  program.onStart = [files, dir, removes] {
    const size_t before = files->calls.size();
    for (const auto& f : removes) files->ShellDelete(dir + f, platform::kShellSilent | platform::kShellNoConfirmation);
    // Another program's deletions are no calls of the run: the sweep
    // compares the run's kinds of call with those it cut.
    files->calls.resize(before);
  };
  os.processes.AddProgram(dir + u"unins000.exe", program);
  os.files.AddFileWithContent(dir + u"unins000.dat", "uninstall data");
}

// An installation that keeps its databases and its server log after the
// uninstaller: what makes a "_RT_" folder survive to be retired.
void AddKeptInstallation(FakeWindows& os, const std::u16string& dir) {
  os.files.AddFileWithContent(dir + u"bin\\fbclient.dll", "client");
  os.files.AddFileWithContent(dir + u"bin\\fbserver.exe", "server");
  os.files.AddFileWithContent(dir + u"udf\\fbudf.dll", "udf");
  os.files.AddFileWithContent(dir + u"firebird.conf", "conf");
  os.files.AddFileWithContent(dir + u"firebird.log", "server log");
  os.files.AddFileWithContent(dir + u"data\\LOJA.FDB", "database");
  AddUninstaller(os, dir, {u"bin\\fbserver.exe", u"firebird.conf", u"unins000.dat"});
}

struct Machine {
  const char* name;
  std::function<void(FakeWindows&)> prepare;
};

const Machine kMachines[] = {
    {"typical installation with its service",
     [](FakeWindows& os) {
       const std::u16string dir = kPf + u"Firebird_2_5\\";
       const std::uint32_t server = os.processes.Run(dir + u"bin\\fbserver.exe");
       FakeProgram tool = FakeProgram::Console(200);
       auto* processes = &os.processes;
       tool.onStart = [processes, server] { processes->Exit(server); };
       os.processes.AddProgram(dir + u"bin\\instsvc.exe", tool);
       os.files.AddFileWithContent(dir + u"bin\\fbclient.dll", "client");
       os.files.AddFileWithContent(dir + u"data\\EMPLOYEE.FDB", "database");
       AddUninstaller(os, dir, {u"bin", u"unins000.dat", u"unins000.exe"});
     }},
    {"_RT_ installation retired",
     [](FakeWindows& os) {
       AddKeptInstallation(os, kPf + u"Firebird_RT_30\\");
       os.processes.Run(kPf + u"Firebird_RT_30\\bin\\fbserver.exe");
     }},
    {"old _OLD folder purged",
     [](FakeWindows& os) {
       const std::u16string dir = kPf + u"FIREBIRD_RT_25_OLD010126_101010\\";
       os.files.AddFileWithContent(dir + u"DataTelvarin.dat", "log");
       os.files.AddFileWithContent(dir + u"firebird.log", "server log");
       os.files.AddFileWithContent(dir + u"data\\LOJA.FDB", "database");
       os.files.AddFileWithContent(dir + u"data\\old\\BACKUP.FBK", "backup");
     }},
    {"two installations",
     [](FakeWindows& os) {
       AddKeptInstallation(os, kPf + u"Firebird_RT_25\\");
       AddKeptInstallation(os, u"C:\\Program Files (x86)\\Firebird\\Firebird_RT_30\\");
     }},
    {"nothing to do", [](FakeWindows& os) { os.files.AddDirectory(kPf); }},
};

// The machine as the checks see it: every entry with its content, retired
// names without their stamp (runs at different times stamp differently) and
// the run logs without their times; then the processes still running.
using State = std::map<std::u16string, std::string>;

std::u16string WithoutStamp(std::u16string name) {
  const auto at = name.find(u"_OLD");
  if (at != std::u16string::npos && name.size() >= at + 17 && name[at + 10] == u'_') name.replace(at + 4, 13, u"*");
  return name;
}

void Collect(const FakeFileSystem::Node& node, const std::u16string& path, State& state) {
  for (const auto& [key, child] : node.children) {
    const std::u16string childPath = path + u"\\" + WithoutStamp(child->data.name);
    if (childPath.rfind(u"C:\\Logs", 0) == 0) continue;  // what the operator asked for, checked apart
    const bool folder = (child->data.attributes & platform::kAttrDirectory) != 0;
    state[childPath] = folder ? "<folder>" : child->data.name == u"DataTelvarin.dat" ? "<run log>" : child->content;
    if (folder) Collect(*child, childPath, state);
  }
}

State StateOf(FakeWindows& os) {
  State state;
  Collect(*os.files.Find(u"C:"), u"C:", state);
  const auto processes = os.processes.Snapshot();
  for (const auto& p : *processes) {
    if (p.pid > 4) state[u"process " + p.exeFile] = "running";
  }
  return state;
}

// What `actual` has that `expected` has not, and the other way round;
// with `retiredMayHoldMore`, files left over inside a retired folder pass.
std::string Difference(const State& actual, const State& expected, bool retiredMayHoldMore = false) {
  std::string text;
  for (const auto& [path, content] : actual) {
    auto it = expected.find(path);
    if (it == expected.end()) {
      if (retiredMayHoldMore && path.find(u"_OLD*\\") != std::u16string::npos) continue;
      text += "  left over: " + platform::ToUtf8(path) + " = " + content + "\n";
    } else if (it->second != content) {
      text += "  changed:   " + platform::ToUtf8(path) + " = " + content + "\n";
    }
  }
  for (const auto& [path, content] : expected) {
    if (!actual.count(path)) text += "  missing:   " + platform::ToUtf8(path) + " = " + content + "\n";
  }
  return text;
}

// One machine, prepared afresh, with the fault layer over the fake.
struct Trial {
  explicit Trial(const Machine& machine) {
    os.locale.Use(FakeLocale::BrazilianPortuguese());
    os.clock.now = {2026, 12, 15, 22, 5, 0, 0};
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
    os.environment.Set(u"COMPUTERNAME", u"LOJA-01");
    os.files.AddDirectory(kLogs);
    machine.prepare(os);
  }
  // A run as a deployment engine starts it: with a report and a log.
  int Run() {
    os.console.output.clear();
    os.console.error.clear();
    try {
      return RunFromCommandLine({u"--report", kReport, u"--log", kOperatorLog}, nullptr);
    } catch (const faults::PowerCut&) {
      return -1;  // the program never got to say how it ended
    }
  }
  std::string Report() {
    std::uint32_t error = 0;
    return os.files.ReadWholeFile(kReport, error).value_or("");
  }

  FakeWindows os;
  TApplication application;
  faults::FaultInjection faults{os.Areas()};
  platform::ScopedPlatform installed{faults.Areas()};
};

// Every kind of changing call the fake machine saw a run make, under the
// fault layer's names: the sweep must have broken the run at each of them.
std::set<std::string> KindsMade(FakeWindows& os) {
  std::set<std::string> kinds;
  for (const auto& call : os.files.calls) kinds.insert(platform::ToUtf8(call.operation));
  if (!os.processes.creations.empty()) kinds.insert("Create");
  if (!os.processes.shellLaunches.empty()) kinds.insert("ShellExecute");
  if (!os.processes.terminations.empty()) kinds.insert("Terminate");
  return kinds;
}

class CutOffRunTest : public ::testing::TestWithParam<Machine> {};

// How the report says that the failed call did not happen: the outcome it
// gives the step that made the call, in the report's compact form.
std::string FailedOutcome(const std::string& operation) {
  if (operation == "Rename") return "\"renamed\":false";
  if (operation == "OpenFile" || operation == "Write") return "\"written\":false";
  if (operation == "Create") return "\"started\":false,\"endedInTime\":null";  // the uninstaller
  return "(no outcome for " + operation + ")";
}

bool ReportSays(const std::string& json, const std::string& outcome) {
  std::string compact;
  for (char c : json) {
    if (c != ' ' && c != '\n' && c != '\r') compact += c;
  }
  return compact.find(outcome) != std::string::npos;
}

TEST_P(CutOffRunTest, TheNextRunFinishesTheJob) {
  const Machine& machine = GetParam();
  State expected;
  int steps = 0;
  std::set<std::string> made, cut;
  {
    Trial reference(machine);
    ASSERT_EQ(reference.Run(), 0);
    expected = StateOf(reference.os);
    steps = reference.faults.Calls();
    made = KindsMade(reference.os);
    // An uninterrupted run leaves nothing for the next one to do.
    reference.faults.Arm(faults::Fault::None, 0);
    ASSERT_EQ(reference.Run(), 0);
    const std::string again = Difference(StateOf(reference.os), expected);
    ASSERT_TRUE(again.empty()) << again;
  }

  for (int k = 1; k <= steps; ++k) {
    {
      Trial trial(machine);
      trial.faults.Arm(faults::Fault::Cut, k);
      trial.Run();
      const std::string cutAt = platform::ToUtf8(trial.faults.Broken());
      SCOPED_TRACE("power cut at call " + std::to_string(k) + ": " + cutAt);
      ASSERT_FALSE(cutAt.empty());
      cut.insert(cutAt.substr(0, cutAt.find(' ')));
      // A collector never reads half a report: there is a whole one or none.
      const std::string report = trial.Report();
      EXPECT_TRUE(report.empty() || report.back() == '\n') << report;

      trial.faults.Arm(faults::Fault::None, 0);
      EXPECT_EQ(trial.Run(), 0);
      const std::string left = Difference(StateOf(trial.os), expected);
      EXPECT_TRUE(left.empty()) << left;
    }
    {
      Trial trial(machine);
      trial.faults.Arm(faults::Fault::Failure, k);
      EXPECT_EQ(trial.Run(), 0);
      const std::string failed = platform::ToUtf8(trial.faults.Broken());
      SCOPED_TRACE("call " + std::to_string(k) + " failed: " + failed);
      const State afterFailure = StateOf(trial.os);
      if (failed.find("C:\\Logs\\") != std::string::npos) {
        // The operator's own files: said once on standard error.
        EXPECT_NE(trial.os.console.error, u"");
      } else if (afterFailure != expected) {
        // What the run left undone shows in the report.
        const std::string outcome = FailedOutcome(failed.substr(0, failed.find(' ')));
        EXPECT_TRUE(ReportSays(trial.Report(), outcome)) << outcome << "\n" << trial.Report();
      }
      // A run that got round the failure (a retry, the final sweep) left the
      // job done: what a run does on such a machine was seen above.
      if (afterFailure == expected) continue;
      trial.faults.Arm(faults::Fault::None, 0);
      EXPECT_EQ(trial.Run(), 0);
      // An uninstaller that would not start does not keep its folder from
      // being retired (one that never starts would keep it for ever): what
      // it would have removed stays in the retired folder, which the purge
      // takes whole once it is old enough.
      const bool uninstallerRefused = failed.rfind("Create ", 0) == 0;
      const std::string left = Difference(StateOf(trial.os), expected, uninstallerRefused);
      EXPECT_TRUE(left.empty()) << left;
    }
  }
  // A kind of call the fault layer does not count is never cut, and a run
  // broken there never tried.
  for (const std::string& kind : made) EXPECT_TRUE(cut.count(kind)) << kind << " was never cut";
}

void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

INSTANTIATE_TEST_SUITE_P(Machines, CutOffRunTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
