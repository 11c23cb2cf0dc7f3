#pragma once
// Process area of the OS seam: starting, waiting for, finding and ending processes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A wait without a limit (INFINITE).
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// STARTUPINFO flags and creation flags as Windows defines them.
inline constexpr std::uint32_t kStartUseShowWindow = 0x01;    // STARTF_USESHOWWINDOW
inline constexpr std::uint32_t kStartForceOnFeedback = 0x40;  // STARTF_FORCEONFEEDBACK
inline constexpr std::uint32_t kNormalPriorityClass = 0x20;   // NORMAL_PRIORITY_CLASS

// Process access rights, as OpenProcess takes them.
inline constexpr std::uint32_t kProcessTerminate = 0x0001;                // PROCESS_TERMINATE
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;         // PROCESS_QUERY_INFORMATION
inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION

// Window show commands.
inline constexpr int kShowHide = 0;    // SW_HIDE
inline constexpr int kShowNormal = 1;  // SW_SHOWNORMAL

// How a wait ended: the object was signalled (the process ended, or became
// idle), the time ran out, or the wait could not be made at all (for
// example an input-idle wait on a process without a message queue).
enum class WaitResult { Signaled, TimedOut, Failed };

// The account of a process's user: its name and its domain.
struct Account {
  std::u16string user;
  std::u16string domain;
};

// One process of a system snapshot: its identifier and the file name of its
// image, without a path.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::u16string exeFile;
};

// An open process. Destroying the object closes its handles; the process
// itself goes on running. Each call needs the access it names; without it
// the call fails.
class Process {
 public:
  virtual ~Process() = default;
  // WaitForInputIdle.
  virtual WaitResult WaitForInputIdle(std::uint32_t milliseconds) = 0;
  // WaitForSingleObject on the process: Signaled once it has ended.
  virtual WaitResult WaitForExit(std::uint32_t milliseconds) = 0;
  // TerminateProcess (kProcessTerminate). It does not wait for the end.
  virtual bool Terminate(std::uint32_t exitCode) = 0;
  // QueryFullProcessImageNameW (kProcessQueryLimitedInformation): the full
  // path of its image. Nothing when it cannot be read.
  virtual std::optional<std::u16string> ImagePath() = 0;
  // The user of its primary token (kProcessQueryInformation): TokenUser
  // looked up on the local system. Nothing when any step fails.
  virtual std::optional<Account> User() = 0;
};

// The arguments of a CreateProcessW call without an application name, with
// no inherited handles and the caller's environment.
struct ProcessStart {
  std::u16string commandLine;               // passed as it stands; Windows finds the program in it
  std::optional<std::u16string> directory;  // nothing: the caller's current directory
  std::uint32_t startupFlags = 0;           // STARTUPINFOW.dwFlags
  std::uint16_t showWindow = 0;             // STARTUPINFOW.wShowWindow
  std::uint32_t creationFlags = 0;
};

// The arguments of a ShellExecuteW call with the file's default verb.
struct ShellLaunch {
  std::uintptr_t ownerWindow = 0;  // 0: no owner
  std::u16string file;
  std::optional<std::u16string> parameters;  // nothing: a null pointer, not an empty text
  std::u16string directory;                  // passed as it stands, even when empty
  int showCommand = kShowNormal;
};

// An account's place in this machine's Administrators group.
struct AccountStanding {
  enum class Membership {
    Member,     // a member, directly or through groups inside it
    NotMember,  // Windows says it is not one
    Unknown,    // could not be decided (an unknown account, a domain controller out of reach)
  };
  Membership administrators = Membership::Unknown;
  bool builtInAdministrator = false;  // this machine's own built-in Administrator (RID 500)
};

class Processes {
 public:
  virtual ~Processes() = default;
  // CreateProcessW. Null when the process could not be created.
  virtual std::unique_ptr<Process> Create(const ProcessStart& start) = 0;
  // Whether `path` names a file Windows would start as a program: an
  // executable image (not a DLL) for this machine's processors. Reads its
  // headers only, and leaves its times as they were.
  virtual bool IsStartableProgram(const std::u16string& path) = 0;
  // ShellExecuteW (named apart because the Windows headers make
  // `ShellExecute` a macro). Its result: above 32 for success, otherwise
  // the error code (0 for lack of memory or resources).
  virtual std::uint32_t ShellExecuteFile(const ShellLaunch& launch) = 0;

  // CreateToolhelp32Snapshot walked with Process32FirstW and Process32NextW:
  // every process, in the system's order. Nothing when the snapshot cannot
  // be taken.
  virtual std::optional<std::vector<ProcessEntry>> Snapshot() = 0;
  // OpenProcess. Null when the process cannot be opened with that access.
  virtual std::unique_ptr<Process> Open(std::uint32_t pid, std::uint32_t access) = 0;
  // AdjustTokenPrivileges on this program's own token for one privilege,
  // named as LookupPrivilegeValueW knows it. True only when the privilege
  // was adjusted: false when the token cannot be opened, the name is
  // unknown, or the account does not hold the privilege.
  virtual bool AdjustOwnPrivilege(const std::u16string& name, bool enable) = 0;
  // The SID of this program's own user (TokenUser of its token), as text.
  // Nothing when it cannot be read.
  virtual std::optional<std::u16string> OwnUserSid() = 0;
  // Where the account `sid` (of this machine or of its domain) stands
  // towards this machine's Administrators group, nested groups resolved.
  virtual AccountStanding StandingOf(const std::u16string& sid) = 0;
  // GetCurrentThreadId: the calling thread's identifier.
  virtual std::uint32_t CurrentThreadId() = 0;
};

}  // namespace platform
