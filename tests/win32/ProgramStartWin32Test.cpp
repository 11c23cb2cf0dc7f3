// The process runner and the shell launch against real processes: the probe
// programs record what they were given.
#include <windows.h>

#include <gtest/gtest.h>

#include "Probe.h"
#include "ScratchFolder.h"
#include "files/ShellLaunch.h"
#include "runner/ProcessRunner.h"
#include "support/Strings.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

std::u16string Quoted(const std::u16string& s) { return u"\"" + s + u"\""; }

bool SameFolder(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(W(ExcludeEnding(u"\\", a)), -1, W(ExcludeEnding(u"\\", b)), -1, TRUE) == CSTR_EQUAL;
}

// A scratch folder with a probe copied under a path that holds blanks.
class ProbeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.MakeDir(u"dir with blanks");
    for (bool window : {false, true}) {
      auto target = Dir() + (window ? u"probew.exe" : u"probe.exe");
      ASSERT_TRUE(CopyFileW(W(ProbeExe(window)), W(target), FALSE)) << GetLastError();
    }
  }
  std::u16string Dir() { return folder_.Root() + u"dir with blanks\\"; }
  std::u16string Probe(bool window = false) { return Dir() + (window ? u"probew.exe" : u"probe.exe"); }
  std::u16string ReportPath() { return folder_.Root() + u"report.txt"; }
  ScratchFolder folder_;
};

class ShellWin32 : public ProbeFolder {};

TEST_F(ShellWin32, StartsTheCommandLineInItsDirectoryAndWaits) {
  struct Case {
    bool hide;
    const char16_t* showWindow;
  } cases[] = {{false, u"1"}, {true, u"0"}};
  for (const auto& c : cases) {
    ProbeReport report(ReportPath());
    const auto handles = HandleCount();
    TShell shell;
    shell.SetCommandLine(Quoted(Probe()) + u" /silent --sleep=1000");
    shell.SetDirectory(folder_.Root());
    shell.SetHide(c.hide);
    shell.SetWait(true);
    EXPECT_TRUE(shell.Execute());
    EXPECT_TRUE(report.Has(u"done"));  // Timeout 0: it waited for the end
    EXPECT_EQ(report.Get(u"commandline"), shell.CommandLine());
    EXPECT_TRUE(SameFolder(report.Get(u"directory"), folder_.Root()));
    EXPECT_EQ(report.Get(u"startflags"), u"65");
    EXPECT_EQ(report.Get(u"showwindow"), c.showWindow);
    EXPECT_EQ(HandleCount(), handles);
  }
}

TEST_F(ShellWin32, BackWaitsForAWindowProgramToBecomeReady) {
  for (bool hide : {false, true}) {
    ProbeReport report(ReportPath());
    TShell shell;
    // Busy first: returning with "ready" already reported shows that the
    // call waited for the program to become ready for input.
    EXPECT_TRUE(
        shell.Executar(Quoted(Probe(true)) + u" --busy=1500 --window --sleep=60000", Dir(), hide, true, false, 30000));
    EXPECT_TRUE(report.Has(u"ready"));
    EXPECT_EQ(report.Get(u"showwindow"), hide ? u"0" : u"1");
    EXPECT_TRUE(report.Running());
  }
}

TEST_F(ShellWin32, ATimeoutLeavesTheProgramRunning) {
  ProbeReport report(ReportPath());
  const auto handles = HandleCount();
  TShell shell;
  shell.SetTimeout(300);
  const DWORD start = GetTickCount();
  EXPECT_TRUE(shell.Executar(Quoted(Probe()) + u" --sleep=60000", u"", false, false, true, -1));
  EXPECT_GE(GetTickCount() - start, 250u);
  ASSERT_TRUE(report.WaitFor(u"pid", 10000));
  EXPECT_TRUE(report.Running());
  EXPECT_FALSE(report.Has(u"done"));
  EXPECT_EQ(HandleCount(), handles);
}

TEST_F(ShellWin32, AConsoleProgramIsNotWaitedForAsIdle) {
  ProbeReport report(ReportPath());
  TShell shell;
  // With no message queue the idle wait returns at once; a wait of the full
  // 30 s would outlast the check below.
  const DWORD start = GetTickCount();
  EXPECT_TRUE(shell.Executar(Quoted(Probe()) + u" --sleep=60000", Dir(), true, true, false, 30000));
  EXPECT_LT(GetTickCount() - start, 15000u);
  ASSERT_TRUE(report.WaitFor(u"pid", 10000));
  EXPECT_TRUE(report.Running());
}

TEST_F(ShellWin32, WhatCannotStartGivesFalse) {
  ProbeReport report(ReportPath());
  const auto handles = HandleCount();
  TShell shell;
  EXPECT_FALSE(shell.Executar(Quoted(Dir() + u"missing.exe"), u"", false, true, true, 0));
  EXPECT_FALSE(shell.Executar(Quoted(Probe()), Dir() + u"no such folder", false, true, true, 0));
  EXPECT_EQ(HandleCount(), handles);
  Sleep(200);
  EXPECT_FALSE(report.Has(u"pid"));
}

TEST_F(ShellWin32, AnEmptyDirectoryMeansOurOwn) {
  ProbeReport report(ReportPath());
  wchar_t own[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, own);
  TShell shell;
  EXPECT_TRUE(shell.Executar(Quoted(Probe()), u"", false, false, true, 20000));
  EXPECT_TRUE(SameFolder(report.Get(u"directory"), reinterpret_cast<const char16_t*>(own)));
}

class ShellOpenWin32 : public ProbeFolder {};

TEST_F(ShellOpenWin32, AMissingFileIsNamed) {
  const auto file = Dir() + u"instsvc.exe";
  EXPECT_EQ(ShellOpen(file, u"stop", SW_HIDE, false), u"Arquivo Não Encontrado\rArquivo:" + file);
}

TEST_F(ShellOpenWin32, ParametersReachTheProgramUnchanged) {
  struct Case {
    std::u16string parameters;
    std::vector<std::u16string> arguments;  // after the program's own name
  } cases[] = {{u"stop", {u"stop"}}, {u"", {}}};
  for (const auto& c : cases) {
    ProbeReport report(ReportPath());
    EXPECT_EQ(ShellOpen(Probe(), c.parameters, SW_HIDE, false), u"");
    ASSERT_TRUE(report.WaitFor(u"done", 20000));
    auto arguments = report.Arguments();
    ASSERT_FALSE(arguments.empty());
    arguments.erase(arguments.begin());
    EXPECT_EQ(arguments, c.arguments);
    EXPECT_TRUE(SameFolder(report.Get(u"directory"), Dir()));
    EXPECT_EQ(report.Get(u"showwindow"), u"0");
  }
}

}  // namespace

namespace {

// What a preview asks instead of starting a program: whether Windows would
// start the file. Asking leaves the file's times as they were.
class ProgramImageWin32 : public ProbeFolder {};

TEST_F(ProgramImageWin32, TellsProgramsFromOtherFilesAndKeepsTheirTimes) {
  auto& processes = platform::Procs();
  folder_.MakeFile(u"text.exe", 300, 0);  // zeros: no MZ header
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::u16string kernel32 = std::u16string(reinterpret_cast<const char16_t*>(system)) + u"\\kernel32.dll";
  struct Case {
    std::u16string path;
    bool startable;
  } cases[] = {
      {Probe(), true},
      {Probe(true), true},
      {folder_.Root() + u"text.exe", false},
      {kernel32, false},  // a DLL is no program
      {folder_.Root() + u"missing.exe", false},
      {Dir(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processes.IsStartableProgram(c.path), c.startable) << platform::ToUtf8(c.path);
  }

  // An access time older than the last write: a host that notes reads would
  // move it.
  const std::u16string probe = Probe();
  {
    platform::win32::FileHandle file(
        CreateFileW(W(probe), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(static_cast<bool>(file));
    FILETIME old{};
    SYSTEMTIME when{2020, 1, 3, 1, 10, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&when, &old));
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, &old, nullptr));
  }
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  ASSERT_TRUE(GetFileAttributesExW(W(probe), GetFileExInfoStandard, &before));
  EXPECT_TRUE(processes.IsStartableProgram(probe));
  ASSERT_TRUE(GetFileAttributesExW(W(probe), GetFileExInfoStandard, &after));
  EXPECT_EQ(CompareFileTime(&before.ftLastAccessTime, &after.ftLastAccessTime), 0);
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  EXPECT_EQ(before.dwFileAttributes, after.dwFileAttributes);
}

}  // namespace
