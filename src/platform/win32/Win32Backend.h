#pragma once
// The real Windows backend of the OS seam. This header stays free of
// <windows.h>; only the .cpp files of this folder include it.
#include "platform/Platform.h"

namespace platform::win32 {

// Not final: a test may watch the calls that reach Windows.
class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern, std::uint32_t* error = nullptr) override;
  bool FileExists(const std::u16string& path) override;
  bool DirectoryExists(const std::u16string& path) override;
  std::optional<std::u16string> ShortPathName(const std::u16string& path) override;
  std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) override;
  std::optional<std::string> ReadFileHead(const std::u16string& path, std::uint32_t count,
                                          std::uint32_t& error) override;
  std::optional<std::u16string> FullPathName(const std::u16string& path) override;
  std::optional<EntryFacts> InspectEntry(const std::u16string& path, std::uint32_t& error) override;
  std::unique_ptr<OpenFolder> OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) override;
  // ProgramTrustWin32.cpp.
  std::unique_ptr<HeldProgram> HoldProgram(const std::u16string& path, std::uint32_t& error) override;
  std::optional<EntrySecurity> ReadSecurity(const std::u16string& path, std::uint32_t& error) override;

  // Mutations: FileMutationsWin32.cpp.
  std::optional<std::uint32_t> GetAttributes(const std::u16string& path) override;
  bool SetAttributes(const std::u16string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::u16string& path) override;
  bool RemoveEmptyDirectory(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  bool OpensForDelete(const std::u16string& path) override;
  ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) override;
};

class Win32Environment final : public Environment {
 public:
  std::optional<std::u16string> Get(const std::u16string& name) override;
  bool RandomBytes(unsigned char* buffer, std::size_t size) override;
};

class Win32Console final : public Console {
 public:
  // Takes the standard handles as the process got them at its start.
  Win32Console();
  WriteResult Write(Stream stream, const std::u16string& text) override;

 private:
  void* output_;  // a HANDLE each; null when the process has no such stream
  void* error_;
};

class Win32Application final : public Application {
 public:
  void SetHourglass(bool) override {}  // no window, no cursor to change

  void ProcessMessages() override;
  bool Terminated() override { return terminated_; }
  std::uintptr_t Handle() override { return 0; }  // a console program owns no window
  int ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) override;
  bool MessageBeep(std::uint32_t type) override;
  bool BlockInput(bool block) override;
  bool RemoveMessage(std::uint32_t first, std::uint32_t last) override;

 private:
  bool terminated_ = false;
};

class Win32Clock final : public Clock {
 public:
  LocalTime Now() override;
  LocalTime UtcNow() override;
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t milliseconds) override;
  std::optional<std::uint64_t> FileTimeToLocal(std::uint64_t fileTime) override;
  std::optional<std::uint32_t> FileTimeToDos(std::uint64_t fileTime) override;
};

class Win32Locale final : public Locale {
 public:
  Win32Locale();
  const LocaleSettings& Settings() override { return settings_; }
  std::u16string ShortDate(const LocalTime& t) override;
  std::u16string LongTime(const LocalTime& t) override;
  std::u16string MapString(MapLocale locale, std::uint32_t flags, const std::u16string& text) override;
  int CompareText(const std::u16string& a, const std::u16string& b) override;
  std::string ToAnsi(const std::u16string& text) override;

 private:
  LocaleSettings settings_;
};

class Win32Registry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, const std::u16string& subKey, std::uint32_t access,
                                       std::uint32_t* error = nullptr) override;
};

class Win32Processes final : public Processes {
 public:
  std::unique_ptr<Process> Create(const ProcessStart& start) override;
  // ProgramImageWin32.cpp.
  bool IsStartableProgram(const std::u16string& path) override;
  std::uint32_t ShellExecuteFile(const ShellLaunch& launch) override;
  std::optional<std::vector<ProcessEntry>> Snapshot() override;
  std::unique_ptr<Process> Open(std::uint32_t pid, std::uint32_t access) override;
  bool AdjustOwnPrivilege(const std::u16string& name, bool enable) override;
  std::uint32_t CurrentThreadId() override;
  std::optional<std::u16string> OwnUserSid() override;
  AccountStanding StandingOf(const std::u16string& sid) override;
};

class Win32Sound final : public Sound {
 public:
  bool Beep(std::uint32_t frequency, std::uint32_t milliseconds) override;
  std::uint32_t PlatformId() override;
  std::uint8_t PortIn(std::uint16_t port) override;
  void PortOut(std::uint16_t port, std::uint8_t value) override;
  void Sleep(std::uint32_t milliseconds) override;
};

class Win32Synchronization final : public Synchronization {
 public:
  MutexAttempt TryOwnMutex(const std::u16string& name) override;
};

class Win32Services final : public Services {
 public:
  std::optional<std::vector<ServiceEntry>> List(std::uint32_t* error = nullptr) override;
};

// What `main` reads of its own process before the run: the arguments after
// the program's name (split by Windows' rules), and the file version held in
// the exe's version resource (nothing when it has none).
std::vector<std::u16string> CommandLineArguments();
std::optional<std::u16string> OwnFileVersion();

// What `main` does before anything else, so that no DLL is loaded on the
// tool's behalf before it: later DLL loads search System32 alone, and, where
// Windows offers it, junctions made by non-administrators are refused. Says
// which of the two Windows accepted.
struct StartupHardening {
  bool systemDllsOnly = false;
  bool redirectionTrust = false;
};
StartupHardening HardenProcess();

// Every area of the real backend, for `main` and the Windows tests.
class Win32Platform {
 public:
  Platform Areas();

 private:
  Win32FileSystem files_;
  Win32Environment environment_;
  Win32Console console_;
  Win32Application application_;
  Win32Clock clock_;
  Win32Locale locale_;
  Win32Registry registry_;
  Win32Processes processes_;
  Win32Sound sound_;
  Win32Synchronization synchronization_;
  Win32Services services_;
};

}  // namespace platform::win32
