#pragma once
// The real Windows backend of the OS seam. This header stays free of
// <windows.h>; only the .cpp files of this folder include it.
#include "platform/Platform.h"

namespace platform::win32 {

// Not final: a test may watch the calls that reach Windows.
class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern) override;
  bool FileExists(const std::u16string& path) override;
  bool DirectoryExists(const std::u16string& path) override;

  // Mutations: FileMutationsWin32.cpp.
  std::optional<std::uint32_t> GetAttributes(const std::u16string& path) override;
  bool SetAttributes(const std::u16string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::u16string& path) override;
  bool RemoveEmptyDirectory(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) override;
};

class Win32Environment final : public Environment {
 public:
  std::optional<std::u16string> Get(const std::u16string& name) override;
};

class Win32Console final : public Console {
 public:
  bool Write(Stream stream, const std::u16string& text) override;
};

class Win32Application final : public Application {
 public:
  void ProcessMessages() override;
  bool Terminated() override { return terminated_; }

 private:
  bool terminated_ = false;
};

class Win32Clock final : public Clock {
 public:
  LocalTime Now() override;
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t milliseconds) override;
  std::optional<std::uint64_t> FileTimeToLocal(std::uint64_t fileTime) override;
  std::optional<std::uint32_t> FileTimeToDos(std::uint64_t fileTime) override;
};

class Win32Locale final : public Locale {
 public:
  Win32Locale();
  const LocaleSettings& Settings() override { return settings_; }
  std::u16string UpperCase(const std::u16string& text) override;
  int CompareText(const std::u16string& a, const std::u16string& b) override;

 private:
  LocaleSettings settings_;
};

class Win32Registry final : public Registry {
 public:
};

class Win32Processes final : public Processes {
 public:
};

class Win32Sound final : public Sound {
 public:
};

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
};

}  // namespace platform::win32
