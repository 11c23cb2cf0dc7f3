// Stopping the server and the final sweep, against scripted processes in
// virtual time.
#include <stdexcept>

#include "TestFake.h"
#include "firebird/ServiceStop.h"
#include "platform/TextEncoding.h"

namespace {

using platform::fake::FakeProgram;

const std::u16string kBin = u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\";

class ServiceStopTest : public FakeTest {
 protected:
  std::uint32_t Start(const std::u16string& name) { return os.processes.Run(kBin + name); }
  // The service tool; when it is started with "stop", `onStop` runs.
  void AddTool(const std::u16string& dir, std::function<void()> onStop = {}) {
    os.processes.AddProgram(dir + u"instsvc.exe", FakeProgram::EndsAtOnce());
    os.processes.onShellExecute = [onStop](const platform::ShellLaunch& launch) {
      if (onStop && launch.parameters == u"stop") onStop();
      return 42u;
    };
  }
  std::vector<std::uint32_t> Terminated() {
    std::vector<std::uint32_t> pids;
    for (const auto& t : os.processes.terminations) pids.push_back(t.pid);
    return pids;
  }
};

TEST_F(ServiceStopTest, KillEndsTheFiveNamesInOrderAndNothingElse) {
  const auto unrelated = Start(u"fbsvcmgr.exe");
  const auto firebird = Start(u"Firebird.exe");
  const auto inet1 = Start(u"fb_inet_server.exe");
  const auto server = Start(u"FBSERVER.EXE");
  const auto inet2 = Start(u"fb_inet_server.exe");
  const auto smp = Start(u"fb_smp_server.exe");
  const auto guard = Start(u"fbguard.exe");
  const auto lookalike = Start(u"fbserver.exe.old");
  KillFirebirdProcesses();
  EXPECT_EQ(Terminated(), (std::vector<std::uint32_t>{guard, server, inet1, inet2, smp, firebird}));
  EXPECT_TRUE(os.processes.IsRunning(unrelated));
  EXPECT_TRUE(os.processes.IsRunning(lookalike));
  EXPECT_EQ(os.clock.ElapsedMs(), 6u * 900u);
}

TEST_F(ServiceStopTest, KillWithNothingToKillTakesFiveSnapshotsAndNoTime) {
  Start(u"fbsvcmgr.exe");
  KillFirebirdProcesses();
  EXPECT_EQ(os.processes.snapshots, 5);
  EXPECT_TRUE(os.processes.opens.empty());
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
}

TEST_F(ServiceStopTest, AnErrorWithOneNameSparesNoOtherName) {
  const auto guard = Start(u"FbGuard.exe");
  const auto server = Start(u"FbServer.exe");
  const auto refusing = os.processes.Run(kBin + u"fb_inet_server.exe", [] {
    platform::fake::ProcessTraits traits;
    traits.refusesTermination = true;
    return traits;
  }());
  const auto firebird = Start(u"Firebird.exe");
  int snapshot = 0;
  os.processes.onSnapshot = [&] {
    if (++snapshot == 1) throw std::runtime_error("snapshot failed");  // the guard's search
  };
  KillFirebirdProcesses();
  EXPECT_TRUE(os.processes.IsRunning(guard));
  EXPECT_FALSE(os.processes.IsRunning(server));
  EXPECT_TRUE(os.processes.IsRunning(refusing));
  EXPECT_FALSE(os.processes.IsRunning(firebird));
}

TEST_F(ServiceStopTest, TheGuardAloneIsNoRunningServer) {
  struct Case {
    std::u16string name;
    bool running;
  } cases[] = {{u"FbGuard.exe", false},      {u"FbServer.exe", true}, {u"fb_inet_server.exe", true},
               {u"fb_smp_server.exe", true}, {u"Firebird.exe", true}, {u"fbclient.dll", false}};
  for (const auto& c : cases) {
    platform::fake::FakeWindows fresh;
    fresh.processes.Run(kBin + c.name);
    EXPECT_EQ(FirebirdServerRunning(), c.running) << platform::ToUtf8(c.name);
  }
  EXPECT_FALSE(FirebirdServerRunning());
}

TEST_F(ServiceStopTest, WithoutTheToolNothingHappens) {
  Start(u"FbServer.exe");
  os.files.AddFile(kBin + u"fbserver.exe");
  AddTool(u"C:\\Program Files\\Firebird\\Firebird_2_5\\");
  // Nothing located (empty): the tool is looked for in the current directory.
  for (const std::u16string& dir : {kBin, std::u16string(), std::u16string(u"C:\\Nowhere\\")}) {
    StopFirebirdService(4000, dir);
    EXPECT_TRUE(os.processes.shellLaunches.empty()) << platform::ToUtf8(dir);
  }
  // A directory without its closing "\" is joined to the tool's name as it
  // stands, so no tool is found.
  StopFirebirdService(4000, u"C:\\Program Files\\Firebird\\Firebird_2_5");
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  EXPECT_TRUE(os.processes.terminations.empty());
  EXPECT_TRUE(os.clock.Sleeps().empty());
}

TEST_F(ServiceStopTest, AToolThatStopsTheServerGetsOneWaitAndNoTermination) {
  const auto guard = Start(u"FbGuard.exe");
  const auto server = Start(u"FbServer.exe");
  AddTool(kBin, [&] {
    os.processes.Exit(server);
    os.processes.Exit(guard);
  });
  StopFirebirdService(4000, kBin);
  ASSERT_EQ(os.processes.shellLaunches.size(), 1u);
  const auto& launch = os.processes.shellLaunches[0];
  EXPECT_EQ(launch.file, kBin + u"instsvc.exe");
  EXPECT_EQ(launch.parameters, u"stop");
  EXPECT_EQ(launch.showCommand, platform::kShowHide);
  EXPECT_EQ(launch.directory, kBin);
  EXPECT_EQ(os.clock.ElapsedMs(), 4000u);
  EXPECT_TRUE(os.processes.terminations.empty());
}

TEST_F(ServiceStopTest, WhenOnlyTheGuardIsLeftNothingIsTerminated) {
  const auto guard = Start(u"FbGuard.exe");
  const auto server = Start(u"FbServer.exe");
  AddTool(kBin, [&] { os.processes.Exit(server); });
  StopFirebirdService(4000, kBin);
  EXPECT_TRUE(os.processes.terminations.empty());
  EXPECT_TRUE(os.processes.IsRunning(guard));
  EXPECT_EQ(os.clock.ElapsedMs(), 4000u);
}

TEST_F(ServiceStopTest, AServerLeftRunningIsEndedAndWaitedForAgain) {
  const auto guard = Start(u"FbGuard.exe");
  const auto server = Start(u"FbServer.exe");
  AddTool(kBin);  // starts, but stops nothing
  StopFirebirdService(4000, kBin);
  EXPECT_EQ(Terminated(), (std::vector<std::uint32_t>{guard, server}));
  EXPECT_EQ(os.processes.terminations[0].at, 4000u);
  EXPECT_EQ(os.clock.ElapsedMs(), 4000u + 2u * 900u + 4000u);
}

TEST_F(ServiceStopTest, AnEmptyDirectoryMeansTheLocatedInstallation) {
  os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                        u"DefaultInstance", u"C:\\Program Files\\Firebird\\Firebird_2_5");
  os.files.AddFile(kBin + u"fbclient.dll");
  os.files.AddFile(kBin + u"fbserver.exe");
  const auto server = Start(u"FbServer.exe");
  AddTool(kBin, [&] { os.processes.Exit(server); });
  StopFirebirdService(4000, u"");
  ASSERT_EQ(os.processes.shellLaunches.size(), 1u);
  EXPECT_EQ(os.processes.shellLaunches[0].file, kBin + u"instsvc.exe");
}

TEST_F(ServiceStopTest, ErrorsAreAbsorbed) {
  Start(u"FbServer.exe");
  AddTool(kBin);
  os.processes.onSnapshot = [] { throw std::runtime_error("snapshot failed"); };
  EXPECT_NO_THROW(StopFirebirdService(4000, kBin));
  EXPECT_EQ(os.clock.ElapsedMs(), 4000u);  // the first wait ran; the check failed

  os.processes.onShellExecute = [](const platform::ShellLaunch&) -> std::uint32_t {
    throw std::runtime_error("shell failed");
  };
  os.processes.onSnapshot = {};
  EXPECT_NO_THROW(StopFirebirdService(4000, kBin));  // the launch's error is ignored; the stop goes on
  EXPECT_EQ(os.processes.terminations.size(), 1u);
}

// The sweeps end the servers of the folders the run works on, and keep a
// server that another installation runs: ending it would cut a database off
// its clients, and its service would only start it again.
TEST_F(ServiceStopTest, WithTheRunsFoldersSetTheSweepsKeepOnlyServersRunningFromElsewhere) {
  const std::u16string second = u"D:\\Firebird\\";
  os.files.AddFile(second + u"firebird.exe");
  os.files.AddFile(second + u"bin\\fbguard.exe");
  const auto inside = Start(u"FbServer.exe");                         // a candidate's server
  const auto elsewhere = os.processes.Run(second + u"firebird.exe");  // a second instance
  const auto guard = os.processes.Run(second + u"bin\\fbguard.exe");  // and its guard
  const auto removed = os.processes.Run(u"E:\\Old\\fbserver.exe");    // its program is gone
  const auto unreadable = os.processes.Run(second + u"firebird.exe", [] {
    platform::fake::ProcessTraits traits;
    traits.pathReadable = false;
    return traits;
  }());
  {
    // The run's folders, as it names them: the located "bin\" and the scan's
    // upper-case spelling of the installation.
    SweptFolders swept({kBin, u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\"}, {kBin, second + u"bin\\"});
    EXPECT_TRUE(FirebirdServerRunning(&swept));
    KillFirebirdProcesses(&swept);
    EXPECT_FALSE(FirebirdServerRunning(&swept));  // what is kept does not count as left to end
    KillFirebirdProcesses(&swept);                // met again: still kept once
    EXPECT_TRUE(os.processes.IsRunning(elsewhere));
    EXPECT_TRUE(os.processes.IsRunning(guard));
    EXPECT_FALSE(os.processes.IsRunning(inside));
    EXPECT_FALSE(os.processes.IsRunning(removed));
    EXPECT_FALSE(os.processes.IsRunning(unreadable));
    ASSERT_EQ(swept.Kept().size(), 2u);
    EXPECT_EQ(swept.Kept()[0].pid, guard);  // in kill order
    EXPECT_EQ(swept.Kept()[0].image, u"fbguard.exe");
    EXPECT_EQ(swept.Kept()[0].path, second + u"bin\\fbguard.exe");
    EXPECT_EQ(swept.Kept()[1].pid, elsewhere);
    // Kept in a folder the run looked at, or outside them all.
    EXPECT_EQ(swept.Kept()[0].reason, KeptReason::FolderNotRemoved);
    EXPECT_EQ(swept.Kept()[1].reason, KeptReason::OutsideRunFolders);
    for (const auto& open : os.processes.opens) {
      if (open.pid == elsewhere || open.pid == guard) {
        EXPECT_EQ(open.access, platform::kProcessQueryLimitedInformation);
      }
    }
  }
  // Without the run's folders the sweep is the one it always was.
  KillFirebirdProcesses();
  EXPECT_FALSE(os.processes.IsRunning(elsewhere));
  EXPECT_FALSE(os.processes.IsRunning(guard));
}

// The tool stops the default instance's services by name, wherever their
// programs lie: it is started only when the service manager shows that none
// of them runs a program outside the folder being removed. What cannot be
// seen is no "nothing there".
TEST_F(ServiceStopTest, TheToolIsNotStartedUnlessEveryDefaultInstanceServiceIsSeenInsideTheFolder) {
  using platform::ServiceEntry;
  const auto inside = [](const std::u16string& name) {
    return ServiceEntry{name, u"", kBin + u"fbserver.exe -s", platform::kServiceAutoStart, platform::kServiceRunning};
  };
  struct Case {
    const char* what;
    std::vector<ServiceEntry> services;
    bool refused;
    bool started;
  } cases[] = {
      {"both services inside",
       {inside(u"FirebirdGuardianDefaultInstance"), inside(u"FirebirdServerDefaultInstance")},
       false,
       true},
      {"another service elsewhere, unreadable",
       {inside(u"FirebirdServerDefaultInstance"), {u"Spooler", u"", u"", std::nullopt, platform::kServiceRunning, 5}},
       false,
       true},
      {"a refused service listing", {inside(u"FirebirdServerDefaultInstance")}, true, false},
      {"a default-instance service whose settings cannot be read",
       {inside(u"FirebirdServerDefaultInstance"),
        {u"FirebirdGuardianDefaultInstance", u"", u"", std::nullopt, platform::kServiceRunning, 5}},
       false,
       false},
      {"a default-instance service spelled in other letter case, elsewhere",
       {inside(u"FirebirdGuardianDefaultInstance"),
        {u"firebirdserverdefaultinstance", u"", u"D:\\Fb\\firebird.exe -s", platform::kServiceAutoStart,
         platform::kServiceRunning}},
       false,
       false},
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows machine;
    machine.processes.AddProgram(kBin + u"instsvc.exe", FakeProgram::EndsAtOnce());
    machine.services.services = c.services;
    machine.services.refused = c.refused;
    StopFirebirdService(4000, kBin);
    EXPECT_EQ(machine.processes.shellLaunches.size(), c.started ? 1u : 0u) << c.what;
  }
}

}  // namespace
