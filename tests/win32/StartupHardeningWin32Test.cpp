// The start-up hardening against a DLL planted beside the exe. Windows
// looks for a DLL that is not a KnownDLL in the program's own folder first;
// Wine does the same once told to prefer native DLLs for that name. The
// probe loads version.dll by name, as the shell or COM would on the tool's
// behalf, with a DLL of ours planted under that name beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"
#include "ScratchFolder.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

// An environment variable set for the programs this test starts.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[4096];
    DWORD n = GetEnvironmentVariableW(name, old, 4096);
    had_ = n > 0 && n < 4096;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// Runs the probe from `folder`, and says which module it got.
std::u16string LoadedBy(const std::u16string& folder, bool harden) {
  const std::u16string out = folder + u"loaded.txt";
  DeleteFileW(W(out));
  RunningPrograms programs;
  auto pid = programs.Start(folder + u"dll_search_probe.exe",
                            std::u16string(harden ? u"--harden " : u"") + u"version.dll \"" + out + u"\"");
  EXPECT_NE(pid, 0u);
  EXPECT_TRUE(programs.Ended(pid, 30000));
  EXPECT_EQ(programs.ExitCode(pid), 0u);
  platform::win32::FileHandle file(
      CreateFileW(W(out), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return u"(no answer)";
  char16_t text[MAX_PATH + 1] = {};
  DWORD read = 0;
  ReadFile(file.Get(), text, sizeof text - sizeof(char16_t), &read, nullptr);
  return text;
}

bool InFolder(const std::u16string& path, const std::u16string& folder) {
  return CompareStringOrdinal(W(path), static_cast<int>(std::min(path.size(), folder.size())), W(folder),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

TEST(StartupHardeningWin32, APlantedDllBesideTheProgramIsNotLoaded) {
  ScratchFolder scratch;
  ASSERT_TRUE(CopyFixture(u"dll_search_probe.exe", scratch.Root() + u"dll_search_probe.exe"));
  ASSERT_TRUE(CopyFixture(u"planted.dll", scratch.Root() + u"version.dll"));
  // Wine's own copy would win otherwise; Windows searches this way anyway.
  wchar_t overrides[1024] = L"";
  GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 1024);
  ScopedVariable native(L"WINEDLLOVERRIDES", std::wstring(overrides) + (overrides[0] ? L";" : L"") + L"version=n,b");

  // Unhardened, the plant is taken: the machine is set up as the attacker
  // would have it.
  EXPECT_TRUE(InFolder(LoadedBy(scratch.Root(), false), scratch.Root()));
  // Hardened, the system's copy is loaded instead.
  const std::u16string hardened = LoadedBy(scratch.Root(), true);
  EXPECT_NE(hardened, u"-");
  EXPECT_NE(hardened, u"(no answer)");
  EXPECT_FALSE(InFolder(hardened, scratch.Root())) << std::string(hardened.begin(), hardened.end());
}

}  // namespace
