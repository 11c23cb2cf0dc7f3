// Finding, ending and stopping server processes on a real system: copies of
// the sleeper fixture play the Firebird processes, the service tool fixture
// plays instsvc.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include "../fixtures/ServiceStopEvent.h"
#include "Fixtures.h"
#include "Probe.h"
#include "ScratchFolder.h"
#include "firebird/ServiceStop.h"
#include "firebird/ProcessTools.h"
#include "support/ProcessList.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

std::u16string Upper(std::u16string s) {
  CharUpperBuffW(reinterpret_cast<wchar_t*>(s.data()), static_cast<DWORD>(s.size()));
  return s;
}

std::u16string CurrentUser() {
  wchar_t name[256];
  DWORD size = 256;
  return GetUserNameW(name, &size) ? std::u16string(reinterpret_cast<const char16_t*>(name)) : u"";
}

class ProcessControlWin32 : public ::testing::Test {
 protected:
  // A copy of the sleeper at `relative` under the scratch folder, started.
  std::uint32_t StartCopy(const std::u16string& relative, const std::u16string& arguments = u"") {
    const auto path = folder_.Root() + relative;
    const auto cut = relative.find_last_of(u'\\');
    if (cut != std::u16string::npos &&
        GetFileAttributesW(W(folder_.Root() + relative.substr(0, cut))) == INVALID_FILE_ATTRIBUTES) {
      folder_.MakeDir(relative.substr(0, cut));
    }
    if (GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES) {
      EXPECT_TRUE(CopyFixture(u"sleeper.exe", path));
    }
    const auto pid = programs_.Start(path, arguments);
    EXPECT_NE(pid, 0u) << GetLastError();
    return pid;
  }
  // Declared first: the programs end before their folder goes.
  ScratchFolder folder_;
  RunningPrograms programs_;
};

TEST_F(ProcessControlWin32, KillEndsEveryFirebirdProcessAndNothingElse) {
  const std::uint32_t firebird[] = {
      StartCopy(u"bin\\FbGuard.exe"),        StartCopy(u"bin\\FbServer.exe"), StartCopy(u"bin\\fb_inet_server.exe"),
      StartCopy(u"bin\\fb_inet_server.exe"), StartCopy(u"Firebird.exe"),
  };
  const auto unrelated = StartCopy(u"bin\\fbsvcmgr.exe");
  KillFirebirdProcesses();
  for (auto pid : firebird) {
    EXPECT_TRUE(programs_.Ended(pid, 5000)) << pid;
    EXPECT_EQ(programs_.ExitCode(pid), 0u) << pid;  // the termination's exit code
  }
  EXPECT_TRUE(programs_.Running(unrelated));
  EXPECT_EQ(FindProcessByName(u"fb_inet_server.exe", false, 0, u""), 0u);
}

TEST_F(ProcessControlWin32, FindMatchesNamesPathsAndOwners) {
  const auto pid = StartCopy(u"Other Folder\\FBSERVER.EXE");
  const auto fullPath = folder_.Root() + u"Other Folder\\FBSERVER.EXE";
  struct Case {
    std::u16string name;
    bool fullPath;
    std::u16string owner;
    std::uint32_t expected;
  } cases[] = {
      {u"FbServer.exe", false, u"", pid},
      {u"C:\\Program Files\\Firebird\\bin\\fbserver.exe", false, u"", pid},
      {u"fbserver", false, u"", 0},
      {fullPath, true, u"", pid},
      {Upper(fullPath), true, u"", pid},
      {u"C:\\Program Files\\Firebird\\bin\\fbserver.exe", true, u"", 0},
      {u"fbserver.exe", false, CurrentUser(), pid},
      {u"fbserver.exe", false, u"someone-else", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindProcessByName(c.name, c.fullPath, 0, c.owner), c.expected)
        << std::string(c.name.begin(), c.name.end()) << " " << c.fullPath;
  }
  EXPECT_EQ(FindProcessByName(u"fbserver.exe", false, pid, u""), 0u);
}

TEST_F(ProcessControlWin32, TheListNamesProcessesAsTheSnapshotDoes) {
  const auto pid = StartCopy(u"FbGuard.exe");
  for (bool fullPath : {false, true}) {
    TStringList list;
    EXPECT_TRUE(RunningProcesses(list, fullPath));
    int found = -1;
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_NE(list[i], u"[System Process]");
      if (list.Objects(i) == pid) found = i;
      if (list.Objects(i) == 0) {
        EXPECT_EQ(list[i], u"System Idle Process");
      }
    }
    ASSERT_GE(found, 0);
    EXPECT_EQ(Upper(list[found]), Upper(fullPath ? folder_.Root() + u"FbGuard.exe" : u"FbGuard.exe"));
  }
}

TEST_F(ProcessControlWin32, TheOwnerOfARunningProcessIsTheCurrentUser) {
  const auto pid = StartCopy(u"FbServer.exe");
  std::u16string user, domain;
  ASSERT_TRUE(GetProcessOwner(pid, user, domain));
  EXPECT_EQ(user, CurrentUser());
  EXPECT_FALSE(domain.empty());
  user = u"before";
  EXPECT_FALSE(GetProcessOwner(0, user, domain));
  EXPECT_EQ(user, u"before");
}

TEST_F(ProcessControlWin32, SetPrivilegeNeedsAPrivilegeTheAccountHolds) {
  EXPECT_TRUE(SetPrivilege(true, u"SeDebugPrivilege"));  // the prefix's user is an administrator
  EXPECT_FALSE(SetPrivilege(true, u"SeCreateTokenPrivilege"));
  EXPECT_FALSE(SetPrivilege(true, u"SeNoSuchPrivilege"));
}

TEST_F(ProcessControlWin32, TerminateEndsOneProcess) {
  const auto pid = StartCopy(u"FbServer.exe");
  const auto other = StartCopy(u"fbguard.exe");
  EXPECT_EQ(TerminateProcessById(pid), 1);
  EXPECT_TRUE(programs_.Ended(pid, 5000));
  EXPECT_TRUE(programs_.Running(other));
  EXPECT_EQ(TerminateProcessById(0), -1);
  EXPECT_EQ(KillProcessByName(u"fbguard.exe", false, 0, u""), 1);
  EXPECT_TRUE(programs_.Ended(other));
}

bool WaitForFile(const std::u16string& path, DWORD milliseconds) {
  for (DWORD waited = 0; GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES; waited += 50) {
    if (waited >= milliseconds) return false;
    Sleep(50);
  }
  return true;
}

TEST_F(ProcessControlWin32, TheServiceToolStopsTheServerAndTheRestIsTerminated) {
  // The tool is started and not waited for, so the wait must leave a slow
  // system room to start it; the server's exit code then tells who ended it.
  struct Case {
    bool serverListens;  // the tool's stop ends the server as well as the guard
    std::int32_t waitMs;
    std::uint32_t serverExit;  // 0: this program terminated it
  } cases[] = {{true, 6000, kStoppedByService}, {false, 2000, 0}};
  folder_.MakeDir(u"bin");
  ASSERT_TRUE(CopyFixture(u"instsvc.exe", folder_.Root() + u"bin\\instsvc.exe"));
  for (const auto& c : cases) {
    ProbeReport report(folder_.Root() + u"report.txt");
    // A stand-in only hears the stop once it has made its stop event, so the
    // tool is run only after both have said they are up.
    const std::u16string guardUp = folder_.Root() + u"guard.up", serverUp = folder_.Root() + u"server.up";
    DeleteFileW(W(guardUp));
    DeleteFileW(W(serverUp));
    const auto guard = StartCopy(u"bin\\FbGuard.exe", u"--service --ready=\"" + guardUp + u"\"");
    const auto server =
        StartCopy(u"bin\\FbServer.exe", (c.serverListens ? u"--service " : u"") + (u"--ready=\"" + serverUp + u"\""));
    ASSERT_TRUE(WaitForFile(guardUp, 10000));
    ASSERT_TRUE(WaitForFile(serverUp, 10000));
    StopFirebirdService(c.waitMs, folder_.Root() + u"bin\\");
    ASSERT_TRUE(report.WaitFor(u"done", 10000));
    const auto arguments = report.Arguments();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], u"stop");
    ASSERT_TRUE(programs_.Ended(guard, 5000));
    ASSERT_TRUE(programs_.Ended(server, 5000));
    EXPECT_EQ(programs_.ExitCode(server), c.serverExit);
    if (c.serverListens) {
      EXPECT_EQ(programs_.ExitCode(guard), static_cast<std::uint32_t>(kStoppedByService));
    }
  }
}

}  // namespace
