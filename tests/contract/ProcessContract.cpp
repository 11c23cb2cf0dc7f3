// Expectations of the process area that hold on real Windows and on the fake
// alike, so the fake cannot drift from the system it stands for.
#include <gtest/gtest.h>

#include "ProcessWorld.h"
#include "platform/Platform.h"
#include "support/Strings.h"

using platform::WaitResult;

namespace {

platform::ProcessStart Start(const std::u16string& commandLine, std::optional<std::u16string> directory = {}) {
  platform::ProcessStart start;
  start.commandLine = commandLine;
  start.directory = std::move(directory);
  start.startupFlags = platform::kStartUseShowWindow;
  start.showWindow = platform::kShowHide;
  start.creationFlags = platform::kNormalPriorityClass;
  return start;
}

TEST(ProcessContract, WaitsOnAConsoleProgram) {
  auto world = MakeProcessWorld();
  auto process = platform::Procs().Create(Start(world->ConsoleProgram(1500), world->Folder()));
  ASSERT_NE(process, nullptr);
  // No message queue: the idle wait fails at once, before, during and after.
  EXPECT_EQ(process->WaitForInputIdle(10000), WaitResult::Failed);
  EXPECT_EQ(process->WaitForExit(100), WaitResult::TimedOut);
  EXPECT_EQ(process->WaitForExit(platform::kWaitForever), WaitResult::Signaled);
  EXPECT_EQ(process->WaitForExit(0), WaitResult::Signaled);
  EXPECT_EQ(process->WaitForInputIdle(100), WaitResult::Failed);
}

TEST(ProcessContract, WaitsOnAWindowProgram) {
  auto world = MakeProcessWorld();
  auto process = platform::Procs().Create(Start(world->WindowProgram(300, 1000)));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->WaitForInputIdle(20000), WaitResult::Signaled);
  EXPECT_EQ(process->WaitForExit(20000), WaitResult::Signaled);
  EXPECT_EQ(process->WaitForInputIdle(100), WaitResult::Failed);
}

TEST(ProcessContract, WhatCannotStartGivesNoProcess) {
  auto world = MakeProcessWorld();
  EXPECT_EQ(platform::Procs().Create(Start(world->MissingProgram())), nullptr);
  EXPECT_EQ(platform::Procs().Create(Start(u"")), nullptr);
  EXPECT_EQ(platform::Procs().Create(Start(world->ConsoleProgram(0), world->MissingFolder())), nullptr);
}

// The snapshot names a program by its file name; each call on an opened
// process needs its own access right.
TEST(ProcessContract, FindsOpensAndEndsARunningProgram) {
  auto world = MakeProcessWorld();
  auto& processes = platform::Procs();
  const std::u16string name = u"Contract Sleeper.exe";
  const auto path = world->LongRunningProgram(name);
  auto started = processes.Create(Start(u"\"" + path + u"\""));
  ASSERT_NE(started, nullptr);
  struct EndOnExit {  // whatever the outcome, nothing is left running
    platform::Process& process;
    ~EndOnExit() {
      process.Terminate(1);
      process.WaitForExit(10000);
    }
  } guard{*started};
  auto pidOf = [&]() -> std::uint32_t {
    const auto snapshot = processes.Snapshot();
    EXPECT_TRUE(snapshot.has_value());
    for (const auto& entry : snapshot.value_or(std::vector<platform::ProcessEntry>{})) {
      if (entry.exeFile == name) return entry.pid;
    }
    return 0;
  };
  const auto pid = pidOf();
  ASSERT_NE(pid, 0u);

  auto query = processes.Open(pid, platform::kProcessQueryLimitedInformation);
  ASSERT_NE(query, nullptr);
  const auto image = query->ImagePath();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(support::UpperCase(*image), support::UpperCase(path));
  EXPECT_FALSE(query->Terminate(0));

  auto token = processes.Open(pid, platform::kProcessQueryInformation);
  ASSERT_NE(token, nullptr);
  const auto account = token->User();
  ASSERT_TRUE(account.has_value());
  EXPECT_FALSE(account->user.empty());

  auto killer = processes.Open(pid, platform::kProcessTerminate);
  ASSERT_NE(killer, nullptr);
  EXPECT_FALSE(killer->ImagePath().has_value());
  EXPECT_TRUE(killer->Terminate(0));
  EXPECT_EQ(started->WaitForExit(10000), WaitResult::Signaled);
  EXPECT_EQ(pidOf(), 0u);
}

TEST(ProcessContract, OnlyAHeldPrivilegeIsAdjusted) {
  auto world = MakeProcessWorld();
  auto& processes = platform::Procs();
  EXPECT_TRUE(processes.AdjustOwnPrivilege(u"SeChangeNotifyPrivilege", true));  // every account holds it
  EXPECT_FALSE(processes.AdjustOwnPrivilege(u"SeCreateTokenPrivilege", true));  // no account of ours does
  EXPECT_FALSE(processes.AdjustOwnPrivilege(u"SeNoSuchPrivilege", true));
}

}  // namespace
