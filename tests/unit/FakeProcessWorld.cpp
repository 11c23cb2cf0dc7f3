#include "../contract/ProcessWorld.h"
#include "platform/fake/FakeWindows.h"
#include "support/Strings.h"

namespace {

using platform::fake::FakeProgram;

class FakeWorld final : public ProcessWorld {
 public:
  FakeWorld() { os_.files.AddDirectory(u"C:\\scratch"); }
  std::u16string ConsoleProgram(std::uint32_t runsForMs) override {
    return Add(FakeProgram::Console(runsForMs)) + u" --sleep=" + support::Digits(runsForMs, 1);
  }
  std::u16string WindowProgram(std::uint32_t busyMs, std::uint32_t runsForMs) override {
    return Add(FakeProgram::Window(busyMs, busyMs + runsForMs));
  }
  std::u16string LongRunningProgram(const std::u16string& fileName) override {
    os_.processes.AddProgram(u"C:\\scratch\\" + fileName, FakeProgram::NeverEnds());
    return u"C:\\scratch\\" + fileName;
  }
  std::u16string MissingProgram() override { return u"\"C:\\scratch\\missing.exe\" /x"; }
  std::u16string Folder() override { return u"C:\\scratch"; }
  std::u16string MissingFolder() override { return u"C:\\scratch\\missing"; }

 private:
  // Every program gets its own file; the quoted path has a blank in it.
  std::u16string Add(FakeProgram program) {
    std::u16string path = u"C:\\scratch\\program " + support::Digits(++count_, 1) + u".exe";
    os_.processes.AddProgram(path, program);
    return u"\"" + path + u"\"";
  }
  platform::fake::FakeWindows os_;
  int count_ = 0;
};

}  // namespace

std::unique_ptr<ProcessWorld> MakeProcessWorld() { return std::make_unique<FakeWorld>(); }
