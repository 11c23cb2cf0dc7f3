// What a preview itself costs: the whole run sequence under the recording
// layer on a machine with two installations (one "_RT_" that is retired), a
// folder retired long ago and a running server, against a plain run on a
// machine with nothing to do. Both on the fake, so the figures are the
// program's own work: the preview's waits pass in virtual time, and the
// machine is never changed, so one machine serves every iteration. The
// search for what a run leaves behind is part of every preview; it is also
// timed alone on a machine with as many services and installed programs as
// a busy workstation has.
#include <benchmark/benchmark.h>

#include "firebird/Remains.h"
#include "platform/fake/FakeWindows.h"
#include "platform/recording/RecordingPlatform.h"
#include "program/Operator.h"
#include "program/Run.h"
#include "support/ApplicationObject.h"

namespace {

using platform::fake::FakeProgram;

void TwoInstallations(platform::fake::FakeWindows& os) {
  os.locale.Use(platform::fake::FakeLocale::BrazilianPortuguese());
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
  os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  const std::u16string fb25 = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  const std::u16string rt = u"C:\\Program Files (x86)\\Firebird\\Firebird_RT_30\\";
  os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                        u"DefaultInstance", fb25);
  for (const char16_t* f : {u"bin\\fbclient.dll", u"bin\\fbserver.exe", u"bin\\fbguard.exe", u"bin\\gbak.exe"}) {
    os.files.AddFile(fb25 + f, 1000);
  }
  os.processes.AddProgram(fb25 + u"bin\\instsvc.exe", FakeProgram::EndsAtOnce());
  os.processes.AddProgram(fb25 + u"unins000.exe", FakeProgram::Window(300, 1500));
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    os.files.AddFile(rt + u"plugins\\plugin" + std::u16string(n.begin(), n.end()) + u".dll", 1000);
  }
  os.files.AddFile(rt + u"data\\LOJA.FDB", 1 << 20);
  os.processes.AddProgram(rt + u"unins000.exe", FakeProgram::Window(300, 1500));
  os.files.AddFile(u"C:\\Program Files\\Firebird\\Firebird_RT_20_OLD051024_100000\\data\\OLD.FDB", 1000);
  os.processes.Run(fb25 + u"bin\\fbserver.exe");
}

// Times whole previews on a prepared machine; the console is emptied between
// them, outside the timing, so every preview prints into the same buffer.
void TimePreviews(benchmark::State& state, platform::fake::FakeWindows& os) {
  const RunOptions plan = ParseOptions({u"--plan"});
  for (auto _ : state) {
    if (RunWithOptions(plan) != kExitPlanChanges) state.SkipWithError("the preview found nothing to do");
    state.PauseTiming();
    os.console.output.clear();
    state.ResumeTiming();
  }
}

void BM_PreviewTwoInstallations(benchmark::State& state) {
  platform::fake::FakeWindows os;
  TApplication application;
  TwoInstallations(os);
  TimePreviews(state, os);
  if (!os.files.calls.empty() || os.clock.ElapsedMs() != 0) state.SkipWithError("the preview changed the machine");
}
BENCHMARK(BM_PreviewTwoInstallations)->Unit(benchmark::kMicrosecond);

void BM_RunNothingToDo(benchmark::State& state) {
  platform::fake::FakeWindows os;
  TApplication application;
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
  os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  os.files.AddDirectory(u"C:\\Program Files\\Common Files");
  for (auto _ : state) {
    if (RunGuarded() != 0) state.SkipWithError("the run failed");
  }
}
BENCHMARK(BM_RunNothingToDo)->Unit(benchmark::kMicrosecond);

// The two installations, plus `count` services and `count` uninstall
// entries in each registry view, a few of them Firebird's, and the client
// libraries in the system folders.
void BusyMachine(platform::fake::FakeWindows& os, int count) {
  TwoInstallations(os);
  os.environment.Set(u"SystemRoot", u"C:\\Windows");
  os.files.AddFile(u"C:\\Windows\\Sysnative\\fbclient.dll");
  os.files.AddFile(u"C:\\Windows\\SysWOW64\\fbclient.dll");
  const std::u16string uninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::u16string id(n.begin(), n.end());
    const bool firebird = i % 100 == 0;
    os.services.services.push_back({u"Service" + id, u"Service " + id,
                                    firebird ? u"\"D:\\Fb" + id + u"\\firebird.exe\" -s I" + id
                                             : u"C:\\Windows\\System32\\svchost.exe -k group" + id,
                                    platform::kServiceAutoStart, platform::kServiceRunning});
    for (auto view : {platform::fake::FakeRegistry::View::Bits64, platform::fake::FakeRegistry::View::Bits32}) {
      const std::u16string key = uninstall + u"{0000-" + id + u"}";
      os.registry.SetString(platform::kHkeyLocalMachine, key, u"DisplayName",
                            (firebird ? u"Firebird 3.0." : u"Some Application ") + id, view);
      os.registry.SetString(platform::kHkeyLocalMachine, key, u"DisplayVersion", u"1.0." + id, view);
      os.registry.SetString(platform::kHkeyLocalMachine, key, u"UninstallString", u"C:\\x\\u" + id + u".exe", view);
    }
  }
  os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                        u"Segunda", u"D:\\Fb0\\");
}

void BM_RemainsSearchBusyMachine(benchmark::State& state) {
  platform::fake::FakeWindows os;
  TApplication application;
  BusyMachine(os, static_cast<int>(state.range(0)));
  const std::vector<std::u16string> candidates = {
      u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\", u"C:\\PROGRAM FILES\\FIREBIRD\\",
      u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\", u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\",
      u"C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\"};
  size_t found = 0;
  for (auto _ : state) {
    const auto remains = FindFirebirdRemains(candidates);
    found = remains.remains.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["remains"] = static_cast<double>(found);
  state.counters["registryOpensPerSearch"] =
      static_cast<double>(os.registry.opens.size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RemainsSearchBusyMachine)->Arg(0)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The whole preview again, on the busy machine: what the search adds to it
// shows against BM_PreviewTwoInstallations.
void BM_PreviewBusyMachine(benchmark::State& state) {
  platform::fake::FakeWindows os;
  TApplication application;
  BusyMachine(os, 300);
  TimePreviews(state, os);
}
BENCHMARK(BM_PreviewBusyMachine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
