#pragma once
// Programs the tool starts as SYSTEM (an installation's uninstaller and its
// service tool) come from folders that may lie outside Program Files, where
// Windows lets every user change what an administrator made. Before one is
// started it is held open (no one can write to it while it starts) and the
// owner and access rules of the file and of every folder above it are read:
// when anyone but SYSTEM, the Administrators group, TrustedInstaller or the
// run's own account may change or replace it (write to it, delete or rename
// it or a folder above it, add files to its folder, change an owner or a
// rule), it is not started.
#include <functional>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

// Which program of an installation was looked at.
enum class ProgramRole { ServiceTool, Uninstaller };

struct ProgramCheck {
  // Held open until this goes: start the program while it lives.
  std::unique_ptr<platform::HeldProgram> held;
  // Why it must not be started (Portuguese); empty when it may.
  std::u16string refusal;
};

// Holds `path` and judges who may change or replace it.
ProgramCheck CheckProgram(const std::u16string& path);

// Why `security` of the file or folder `what` lets someone untrusted change
// or replace the program (`what` names it in the text); empty when it does
// not. `guards` says what its rules guard: the program file, the folder that
// holds it, or a folder further up.
enum class Guards { Program, ItsFolder, FolderAbove };
std::u16string UntrustedChange(const platform::EntrySecurity& security, Guards guards, const std::u16string& what,
                               const std::u16string& ownUserSid);

// A program refused: the console line says so, and whoever listens (the
// report) hears of it.
struct RefusedProgram {
  ProgramRole role = ProgramRole::Uninstaller;
  std::u16string path;
  std::u16string reason;
};
void AnnounceRefusal(const RefusedProgram& refused);
// Installs `listener` for as long as the guard lives.
class ScopedRefusalListener {
 public:
  explicit ScopedRefusalListener(std::function<void(const RefusedProgram&)> listener);
  ~ScopedRefusalListener();
  ScopedRefusalListener(const ScopedRefusalListener&) = delete;
  ScopedRefusalListener& operator=(const ScopedRefusalListener&) = delete;

 private:
  std::function<void(const RefusedProgram&)> saved_;
};
