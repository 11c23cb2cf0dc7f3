#pragma once
// Shared set-up for the native tests: a fresh fake Windows per test, and an
// application object as `main` has one.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/fake/FakeWindows.h"
#include "support/ApplicationObject.h"

class FakeTest : public ::testing::Test {
 protected:
  platform::fake::FakeWindows os;
  TApplication application;  // after `os`: what it owns goes first
};

// A process area whose calls fail by throwing.
class ThrowingProcesses final : public platform::Processes {
 public:
  std::unique_ptr<platform::Process> Create(const platform::ProcessStart&) override {
    throw std::runtime_error("out of handles");
  }
  bool IsStartableProgram(const std::u16string&) override { throw std::bad_alloc(); }
  std::uint32_t ShellExecuteFile(const platform::ShellLaunch&) override { throw std::bad_alloc(); }
  std::optional<std::vector<platform::ProcessEntry>> Snapshot() override { throw std::bad_alloc(); }
  std::unique_ptr<platform::Process> Open(std::uint32_t, std::uint32_t) override {
    throw std::runtime_error("out of handles");
  }
  bool AdjustOwnPrivilege(const std::u16string&, bool) override { throw std::runtime_error("no token"); }
  std::uint32_t CurrentThreadId() override { return 1; }
  std::optional<std::u16string> OwnUserSid() override { return std::nullopt; }
  platform::AccountStanding StandingOf(const std::u16string&) override { throw std::runtime_error("no directory"); }
};
