#pragma once
// Process area of the OS seam: starting, waiting for, finding and ending processes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A wait without a limit (INFINITE).
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// STARTUPINFO flags and creation flags as Windows defines them.
inline constexpr std::uint32_t kStartUseShowWindow = 0x01;     // STARTF_USESHOWWINDOW
inline constexpr std::uint32_t kStartForceOnFeedback = 0x40;   // STARTF_FORCEONFEEDBACK
inline constexpr std::uint32_t kNormalPriorityClass = 0x20;    // NORMAL_PRIORITY_CLASS

// Window show commands.
inline constexpr int kShowHide = 0;        // SW_HIDE
inline constexpr int kShowNormal = 1;      // SW_SHOWNORMAL

// How a wait ended: the object was signalled (the process ended, or became
// idle), the time ran out, or the wait could not be made at all (for
// example an input-idle wait on a process without a message queue).
enum class WaitResult { Signaled, TimedOut, Failed };

// An open process. Destroying the object closes its handles; the process
// itself goes on running.
class Process {
 public:
  virtual ~Process() = default;
  // WaitForInputIdle.
  virtual WaitResult WaitForInputIdle(std::uint32_t milliseconds) = 0;
  // WaitForSingleObject on the process: Signaled once it has ended.
  virtual WaitResult WaitForExit(std::uint32_t milliseconds) = 0;
};

// The arguments of a CreateProcessW call without an application name, with
// no inherited handles and the caller's environment.
struct ProcessStart {
  std::u16string commandLine;              // passed as it stands; Windows finds the program in it
  std::optional<std::u16string> directory; // nothing: the caller's current directory
  std::uint32_t startupFlags = 0;          // STARTUPINFOW.dwFlags
  std::uint16_t showWindow = 0;            // STARTUPINFOW.wShowWindow
  std::uint32_t creationFlags = 0;
};

// The arguments of a ShellExecuteW call with the file's default verb.
struct ShellLaunch {
  std::uintptr_t ownerWindow = 0;           // 0: no owner
  std::u16string file;
  std::optional<std::u16string> parameters; // nothing: a null pointer, not an empty text
  std::u16string directory;                 // passed as it stands, even when empty
  int showCommand = kShowNormal;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // CreateProcessW. Null when the process could not be created.
  virtual std::unique_ptr<Process> Create(const ProcessStart& start) = 0;
  // ShellExecuteW (named apart because the Windows headers make
  // `ShellExecute` a macro). Its result: above 32 for success, otherwise
  // the error code (0 for lack of memory or resources).
  virtual std::uint32_t ShellExecuteFile(const ShellLaunch& launch) = 0;
};

}  // namespace platform
