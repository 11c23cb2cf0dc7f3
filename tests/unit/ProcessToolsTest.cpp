// The general process tools against scripted processes in virtual time: no
// test here waits for real.
#include <stdexcept>

#include "TestFake.h"
#include "firebird/ServiceStop.h"
#include "firebird/ProcessTools.h"
#include "support/ProcessList.h"
#include "platform/TextEncoding.h"

namespace {

using platform::Account;
using platform::fake::ProcessTraits;

const std::u16string kServer = u"C:\\Program Files\\Firebird\\bin\\fbserver.exe";

ProcessTraits Owner(std::optional<Account> owner) {
  ProcessTraits traits;
  traits.owner = std::move(owner);
  return traits;
}
ProcessTraits Unopenable() {
  ProcessTraits traits;
  traits.opens = false;
  return traits;
}
ProcessTraits Refusing() {
  ProcessTraits traits;
  traits.refusesTermination = true;
  return traits;
}
ProcessTraits Respawning() {
  ProcessTraits traits;
  traits.respawns = true;
  return traits;
}

class ProcessToolsTest : public FakeTest {
 protected:
  std::size_t SleepCount() { return os.clock.Sleeps().size(); }
  // Installs a process area that throws on every call.
  std::unique_ptr<platform::ScopedPlatform> Throwing() {
    auto areas = os.Areas();
    areas.processes = &throwing_;
    return std::make_unique<platform::ScopedPlatform>(areas);
  }

 private:
  ThrowingProcesses throwing_;
};

// --- the running-process list ---

TEST_F(ProcessToolsTest, ListsEveryProcessInSnapshotOrderWithItsPid) {
  const auto server = os.processes.Run(kServer);
  const auto hidden = os.processes.Run(u"C:\\Windows\\System32\\csrss.exe", Unopenable());
  const auto ended = os.processes.Run(u"C:\\Tools\\gone.exe");
  const auto guard = os.processes.Run(u"C:\\Program Files\\Firebird\\bin\\fbguard.exe");
  os.processes.Exit(ended);
  struct Case {
    bool fullPath;
    std::vector<std::u16string> images;
  } cases[] = {
      {false, {u"System Idle Process", u"System", u"fbserver.exe", u"csrss.exe", u"fbguard.exe"}},
      // Where the path cannot be read, the snapshot's file name stands in.
      {true,
       {u"System Idle Process", u"System", kServer, u"csrss.exe", u"C:\\Program Files\\Firebird\\bin\\fbguard.exe"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.Add(u"left over");
    os.processes.opens.clear();
    EXPECT_TRUE(RunningProcesses(list, c.fullPath));
    ASSERT_EQ(list.Count(), static_cast<int>(c.images.size()));
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], c.images[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(list.Objects(0), 0u);
    EXPECT_EQ(list.Objects(2), server);
    EXPECT_EQ(list.Objects(3), hidden);
    EXPECT_EQ(list.Objects(4), guard);
    if (c.fullPath) {
      for (const auto& open : os.processes.opens) EXPECT_EQ(open.access, platform::kProcessQueryLimitedInformation);
    } else {
      EXPECT_TRUE(os.processes.opens.empty());  // the snapshot already has the names
    }
  }
  EXPECT_EQ(os.processes.openHandles, 0);
}

TEST_F(ProcessToolsTest, AFailedSnapshotGivesAnEmptyList) {
  os.processes.Run(kServer);
  os.processes.snapshotFails = true;
  TStringList list;
  list.Add(u"left over");
  EXPECT_FALSE(RunningProcesses(list, false));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(FindProcessByName(u"fbserver.exe", false, 0, u""), 0u);
}

// --- the message-pumping wait ---

TEST_F(ProcessToolsTest, WaitSleepsInSlicesUntilItsLengthHasPassed) {
  struct Case {
    std::uint32_t ms;
    std::size_t slices;
  } cases[] = {{0, 1}, {1, 1}, {100, 1}, {101, 2}, {900, 9}, {4000, 40}};
  for (const auto& c : cases) {
    platform::fake::FakeWindows fresh;
    WaitProcessingMessages(c.ms, false);
    const auto sleeps = fresh.clock.Sleeps();
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(c.slices, 100)) << c.ms;
    EXPECT_EQ(fresh.application.drains, static_cast<int>(c.slices) + 1) << c.ms;  // one more on the way out
    EXPECT_TRUE(fresh.application.hourglass.empty());
  }
}

TEST_F(ProcessToolsTest, AWaitAcrossTheTickWrapLastsItsFullLength) {
  os.clock.SetTick(0xFFFFFFFFu - 250);
  WaitProcessingMessages(1000, false);
  EXPECT_EQ(SleepCount(), 10u);
  EXPECT_EQ(os.clock.ElapsedMs(), 1000u);
}

TEST_F(ProcessToolsTest, AQuitMessageEndsTheWaitAtTheNextCheck) {
  os.clock.onSleep = [&](std::uint32_t) {
    if (os.clock.Sleeps().size() == 3) os.application.quitPending = true;
  };
  WaitProcessingMessages(4000, false);
  EXPECT_EQ(SleepCount(), 3u);
  EXPECT_TRUE(os.application.terminated);
  // Once terminated, every later wait is a single slice.
  WaitProcessingMessages(900, false);
  EXPECT_EQ(SleepCount(), 4u);
}

TEST_F(ProcessToolsTest, TheHourglassIsRestoredAndTheQueuePumpedOnEveryWayOut) {
  WaitProcessingMessages(200, true);
  EXPECT_EQ(os.application.hourglass, (std::vector<bool>{true, false}));

  os.application.hourglass.clear();
  os.application.drains = 0;
  bool thrown = false;
  os.application.onDrain = [&] {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("a message handler failed");
    }
  };
  EXPECT_THROW(WaitProcessingMessages(900, true), std::runtime_error);
  EXPECT_EQ(os.application.hourglass, (std::vector<bool>{true, false}));
  EXPECT_EQ(os.application.drains, 2);
}

// --- the search ---

TEST_F(ProcessToolsTest, FindMatchesTheImageNameWithoutRegardToCase) {
  const auto upper = os.processes.Run(u"C:\\Program Files\\Firebird\\bin\\FBSERVER.EXE");
  const auto hidden = os.processes.Run(u"C:\\Program Files\\Firebird\\bin\\fb_inet_server.exe", Unopenable());
  struct Case {
    std::u16string name;
    bool fullPath;
    std::uint32_t pid;
  } cases[] = {
      {u"FbServer.exe", false, upper},
      {u"D:\\Elsewhere\\fbserver.exe", false, upper},  // by file name alone
      {u"D:fbserver.exe", false, upper},
      {u"fbserver", false, 0},
      {u"fbserver.ex", false, 0},
      {u"c:\\program files\\firebird\\bin\\fbserver.exe", true, upper},
      {u"D:\\Elsewhere\\fbserver.exe", true, 0},
      {u"FbServer.exe", true, 0},
      // A process whose path cannot be read is known by its file name only.
      {u"fb_inet_server.exe", true, hidden},
      {u"C:\\Program Files\\Firebird\\bin\\fb_inet_server.exe", true, 0},
      {u"[System Process]", false, 0},
      {u"", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindProcessByName(c.name, c.fullPath, 0, u""), c.pid) << platform::ToUtf8(c.name) << c.fullPath;
  }
}

TEST_F(ProcessToolsTest, FindTakesOneSnapshotOpensNothingAndGivesTheFirstMatch) {
  os.processes.Run(u"C:\\Windows\\notepad.exe");
  const auto first = os.processes.Run(u"C:\\A\\fb_inet_server.exe");
  const auto second = os.processes.Run(u"C:\\B\\fb_inet_server.exe");
  EXPECT_EQ(FindProcessByName(u"fb_inet_server.exe", false, 0, u""), first);
  EXPECT_EQ(FindProcessByName(u"fb_inet_server.exe", false, first, u""), second);
  EXPECT_EQ(FindProcessByName(u"fb_inet_server.exe", false, second, u""), first);
  EXPECT_EQ(os.processes.snapshots, 3);
  EXPECT_TRUE(os.processes.opens.empty());
}

TEST_F(ProcessToolsTest, ExcludingTheOnlyMatchFindsNothing) {
  const auto only = os.processes.Run(kServer);
  EXPECT_EQ(FindProcessByName(u"fbserver.exe", false, only, u""), 0u);
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, only, u""), 0);
  EXPECT_TRUE(os.processes.IsRunning(only));
}

TEST_F(ProcessToolsTest, TheOwnerFilterComparesTheUserNameOnly) {
  struct Case {
    std::optional<Account> owner;
    ProcessTraits (*traits)(std::optional<Account>);
    std::u16string wanted;
    bool found;
  } cases[] = {
      {Account{u"Admin", u"WORKSTATION"}, Owner, u"", true},
      {Account{u"Admin", u"WORKSTATION"}, Owner, u"admin", true},
      {Account{u"Admin", u"WORKSTATION"}, Owner, u"ADMIN", true},
      {Account{u"Admin", u"OTHER-DOMAIN"}, Owner, u"Admin", true},
      {Account{u"Admin", u"WORKSTATION"}, Owner, u"WORKSTATION", false},
      {Account{u"Admin", u"WORKSTATION"}, Owner, u"Administrator", false},
      {Account{u"SYSTEM", u"NT AUTHORITY"}, Owner, u"Admin", false},
      {Account{u" Admin ", u"W"}, Owner, u"Admin", false},  // the name itself is not trimmed
      // An owner that cannot be read, or a blank one, matches anybody.
      {std::nullopt, Owner, u"Admin", true},
      {Account{u"  ", u"W"}, Owner, u"Admin", true},
      {std::nullopt, [](std::optional<Account>) { return Unopenable(); }, u"Admin", true},
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows fresh;
    const auto pid = fresh.processes.Run(kServer, c.traits(c.owner));
    EXPECT_EQ(FindProcessByName(u"fbserver.exe", false, 0, c.wanted), c.found ? pid : 0u)
        << platform::ToUtf8(c.wanted) << " / " << (c.owner ? platform::ToUtf8(c.owner->user) : "unreadable");
  }
}

TEST_F(ProcessToolsTest, TheOwnerIsAskedOnlyOfProcessesOfTheRightName) {
  os.processes.Run(u"C:\\Windows\\notepad.exe");
  os.processes.Run(u"C:\\Windows\\explorer.exe");
  const auto other = os.processes.Run(kServer, Owner(Account{u"bob", u"W"}));
  const auto mine = os.processes.Run(kServer, Owner(Account{u"alice", u"W"}));
  EXPECT_EQ(FindProcessByName(u"fbserver.exe", false, 0, u"Alice"), mine);
  ASSERT_EQ(os.processes.opens.size(), 2u);
  EXPECT_EQ(os.processes.opens[0].pid, other);
  EXPECT_EQ(os.processes.opens[1].pid, mine);
  EXPECT_EQ(os.processes.openHandles, 0);
}

TEST_F(ProcessToolsTest, SearchErrorsReachTheCaller) {
  os.processes.Run(kServer);
  os.processes.onSnapshot = [] { throw std::runtime_error("no memory for the list"); };
  EXPECT_THROW(FindProcessByName(u"fbserver.exe", false, 0, u""), std::runtime_error);
  EXPECT_THROW(KillProcessByName(u"fbserver.exe", false, 0, u""), std::runtime_error);
  EXPECT_THROW(FirebirdServerRunning(), std::runtime_error);
}

// --- owner, privileges, termination ---

TEST_F(ProcessToolsTest, GetProcessOwnerReadsUserAndDomainWithTheDebugPrivilegeOn) {
  const auto pid = os.processes.Run(kServer, Owner(Account{u"Admin", u"WORKSTATION"}));
  std::u16string user, domain;
  EXPECT_TRUE(GetProcessOwner(pid, user, domain));
  EXPECT_EQ(user, u"Admin");
  EXPECT_EQ(domain, u"WORKSTATION");
  EXPECT_EQ(os.processes.enabledPrivileges, (std::map<std::u16string, bool>{{u"SEDEBUGPRIVILEGE", true}}));
  ASSERT_EQ(os.processes.opens.size(), 1u);
  EXPECT_EQ(os.processes.opens[0].access, platform::kProcessQueryInformation);
  EXPECT_EQ(os.processes.openHandles, 0);
}

TEST_F(ProcessToolsTest, AnOwnerThatCannotBeReadLeavesTheNamesAlone) {
  const auto unreadable = os.processes.Run(kServer, Owner(std::nullopt));
  const auto unopenable = os.processes.Run(kServer, Unopenable());
  const auto ended = os.processes.Run(kServer);
  os.processes.Exit(ended);
  for (std::uint32_t pid : {unreadable, unopenable, ended, 0u, 12345u}) {
    std::u16string user = u"before", domain = u"before";
    EXPECT_FALSE(GetProcessOwner(pid, user, domain)) << pid;
    EXPECT_EQ(user, u"before");
    EXPECT_EQ(domain, u"before");
  }
  // Without the debug privilege the read is still tried.
  os.processes.heldPrivileges.clear();
  std::u16string user, domain;
  EXPECT_TRUE(GetProcessOwner(os.processes.Run(kServer), user, domain));
  EXPECT_EQ(user, u"Admin");
}

TEST_F(ProcessToolsTest, SetPrivilegeIsTrueOnlyWhenThePrivilegeWasAdjusted) {
  struct Case {
    bool enable;
    std::u16string name;
    bool result;
  } cases[] = {
      {true, u"SeDebugPrivilege", true},   {false, u"SeDebugPrivilege", true},
      {true, u"sedebugprivilege", true},   {true, u"SeTcbPrivilege", false},  // a privilege the account does not hold
      {true, u"SeNoSuchPrivilege", false}, {true, u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetPrivilege(c.enable, c.name), c.result) << platform::ToUtf8(c.name);
    if (c.result) {
      EXPECT_EQ(os.processes.enabledPrivileges[u"SEDEBUGPRIVILEGE"], c.enable);
    }
  }
  EXPECT_EQ(os.processes.enabledPrivileges.count(u"SETCBPRIVILEGE"), 0u);
  os.processes.ownTokenOpens = false;
  EXPECT_FALSE(SetPrivilege(true, u"SeDebugPrivilege"));
}

TEST_F(ProcessToolsTest, TerminateGivesOneOrMinusOneAndDoesNotWait) {
  const auto plain = os.processes.Run(kServer);
  const auto refusing = os.processes.Run(kServer, Refusing());
  const auto unopenable = os.processes.Run(kServer, Unopenable());
  EXPECT_EQ(TerminateProcessById(plain), 1);
  EXPECT_FALSE(os.processes.IsRunning(plain));
  EXPECT_EQ(TerminateProcessById(plain), -1);  // already ended
  EXPECT_EQ(TerminateProcessById(refusing), -1);
  EXPECT_TRUE(os.processes.IsRunning(refusing));
  EXPECT_EQ(TerminateProcessById(unopenable), -1);
  EXPECT_EQ(TerminateProcessById(0), -1);
  EXPECT_EQ(TerminateProcessById(4), -1);
  for (const auto& open : os.processes.opens) EXPECT_EQ(open.access, platform::kProcessTerminate);
  EXPECT_EQ(SleepCount(), 0u);
  EXPECT_EQ(os.processes.openHandles, 0);
}

TEST_F(ProcessToolsTest, ErrorsInTheProcessAreaBecomeResults) {
  auto installed = Throwing();
  std::u16string user = u"before", domain;
  EXPECT_EQ(TerminateProcessById(1000), -1);
  EXPECT_FALSE(SetPrivilege(true, u"SeDebugPrivilege"));
  EXPECT_FALSE(GetProcessOwner(1000, user, domain));
  EXPECT_EQ(user, u"before");
  // The owner read absorbs the error, and an owner that cannot be read
  // matches.
  EXPECT_TRUE(ProcessOwnedBy(1000, u"ADMIN"));
}

// --- termination with re-checks ---

TEST_F(ProcessToolsTest, AProcessThatKeepsItsPidIsGivenUpAfterThreeAttempts) {
  const auto pid = os.processes.Run(kServer, Refusing());
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, 0, u""), -1);
  ASSERT_EQ(os.processes.terminations.size(), 3u);
  for (const auto& t : os.processes.terminations) EXPECT_EQ(t.pid, pid);
  // 900 ms after each attempt.
  EXPECT_EQ(os.processes.terminations[1].at - os.processes.terminations[0].at, 900u);
  EXPECT_EQ(os.clock.ElapsedMs(), 2700u);
  EXPECT_EQ(SleepCount(), 27u);
  EXPECT_TRUE(os.processes.IsRunning(pid));
}

TEST_F(ProcessToolsTest, AProcessThatComesBackUnderNewPidsGetsTwentyAttempts) {
  os.processes.Run(kServer, Respawning());
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, 0, u""), 1);  // the last termination's result
  ASSERT_EQ(os.processes.terminations.size(), 20u);
  for (std::size_t i = 1; i < 20; ++i) {
    EXPECT_NE(os.processes.terminations[i].pid, os.processes.terminations[i - 1].pid);
  }
  EXPECT_EQ(os.clock.ElapsedMs(), 20u * 900u);
  EXPECT_NE(FindProcessByName(u"fbserver.exe", false, 0, u""), 0u);  // it still runs
}

TEST_F(ProcessToolsTest, TwoProcessesOfOneNameAreEndedOneAttemptEach) {
  const auto first = os.processes.Run(u"C:\\A\\fb_inet_server.exe");
  const auto second = os.processes.Run(u"C:\\B\\FB_INET_SERVER.EXE");
  const auto other = os.processes.Run(u"C:\\A\\fbserver.exe");
  EXPECT_EQ(KillProcessByName(u"fb_inet_server.exe", false, 0, u""), 1);
  ASSERT_EQ(os.processes.terminations.size(), 2u);
  EXPECT_EQ(os.processes.terminations[0].pid, first);
  EXPECT_EQ(os.processes.terminations[1].pid, second);
  EXPECT_EQ(os.clock.ElapsedMs(), 1800u);
  EXPECT_TRUE(os.processes.IsRunning(other));
}

TEST_F(ProcessToolsTest, NoMatchGivesZeroWithoutWaiting) {
  os.processes.Run(u"C:\\Windows\\notepad.exe");
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, 0, u""), 0);
  EXPECT_EQ(SleepCount(), 0u);
  EXPECT_EQ(os.processes.snapshots, 1);
}

TEST_F(ProcessToolsTest, AProcessThatCannotBeOpenedIsGivenUpWithMinusOne) {
  os.processes.Run(kServer, Unopenable());
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, 0, u""), -1);
  EXPECT_EQ(os.clock.ElapsedMs(), 2700u);
}

TEST_F(ProcessToolsTest, AProcessThatEndsLateGivesTheLastAttemptsResult) {
  // It refuses twice, then ends by itself before the third check.
  const auto pid = os.processes.Run(kServer, Refusing());
  os.clock.onSleep = [&](std::uint32_t) {
    if (os.clock.ElapsedMs() == 1500) os.processes.Exit(pid);
  };
  EXPECT_EQ(KillProcessByName(u"fbserver.exe", false, 0, u""), -1);
  EXPECT_EQ(os.processes.terminations.size(), 2u);
  EXPECT_EQ(os.clock.ElapsedMs(), 1800u);
}

}  // namespace
