#pragma once
// An open process of the real backend, shared by the process files of this
// folder: the waits live with process creation, the rest with the snapshot
// and token code.
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

class Win32Process final : public Process {
 public:
  // Owns both handles; the thread handle is empty for a process that was
  // opened rather than created.
  Win32Process(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
  WaitResult WaitForInputIdle(std::uint32_t milliseconds) override;
  WaitResult WaitForExit(std::uint32_t milliseconds) override;
  bool Terminate(std::uint32_t exitCode) override;
  std::optional<std::u16string> ImagePath() override;
  std::optional<Account> User() override;

 private:
  KernelHandle process_;
  KernelHandle thread_;
};

}  // namespace platform::win32
