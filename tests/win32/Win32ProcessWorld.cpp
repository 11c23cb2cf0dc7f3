#include "../contract/ProcessWorld.h"
#include "Fixtures.h"
#include "Probe.h"
#include "ScratchFolder.h"
#include "support/Strings.h"

namespace {

std::u16string Quoted(const std::u16string& path) {
  std::u16string quoted = u"\"";  // appended piece by piece: GCC 12 warns falsely on "x" + s
  quoted += path;
  quoted += u'"';
  return quoted;
}

// The real backend is installed for the whole run (see main); the programs
// are the probes, which end by themselves.
class Win32World final : public ProcessWorld {
 public:
  std::u16string ConsoleProgram(std::uint32_t runsForMs) override {
    return Quoted(ProbeExe()) + u" --sleep=" + support::Digits(runsForMs, 1);
  }
  std::u16string WindowProgram(std::uint32_t busyMs, std::uint32_t runsForMs) override {
    return Quoted(ProbeExe(true)) + u" --window --busy=" + support::Digits(busyMs, 1) + u" --sleep=" +
           support::Digits(runsForMs, 1);
  }
  std::u16string LongRunningProgram(const std::u16string& fileName) override {
    const auto path = folder_.Root() + fileName;
    CopyFixture(u"sleeper.exe", path);
    return path;
  }
  std::u16string MissingProgram() override { return Quoted(folder_.Root() + u"missing.exe") + u" /x"; }
  std::u16string Folder() override { return folder_.Root(); }
  std::u16string MissingFolder() override { return folder_.Root() + u"missing"; }

 private:
  ScratchFolder folder_;
};

}  // namespace

std::unique_ptr<ProcessWorld> MakeProcessWorld() { return std::make_unique<Win32World>(); }
