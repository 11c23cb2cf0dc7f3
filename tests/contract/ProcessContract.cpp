// Expectations of the process area that hold on real Windows and on the fake
// alike, so the fake cannot drift from the system it stands for.
#include <gtest/gtest.h>

#include "ProcessWorld.h"
#include "platform/Platform.h"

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

}  // namespace
