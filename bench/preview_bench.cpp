// What a preview itself costs: the whole run sequence under the recording
// layer on a machine with two installations (one "_RT_" that is retired), a
// folder retired long ago and a running server, against a plain run on a
// machine with nothing to do. Both on the fake, so the figures are the
// program's own work: the preview's waits pass in virtual time, and the
// machine is never changed, so one machine serves every iteration.
#include <benchmark/benchmark.h>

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

void BM_PreviewTwoInstallations(benchmark::State& state) {
  platform::fake::FakeWindows os;
  TApplication application;
  TwoInstallations(os);
  const RunOptions plan = ParseOptions({u"--plan"});
  for (auto _ : state) {
    if (RunWithOptions(plan) != kExitPlanChanges) state.SkipWithError("the preview found nothing to do");
    state.PauseTiming();
    os.console.output.clear();
    state.ResumeTiming();
  }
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

}  // namespace

BENCHMARK_MAIN();
