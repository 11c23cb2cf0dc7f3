#pragma once
// The process runner: starts a command line and can wait for the new process
// to become ready for input and to end, each wait bounded by a timeout.
#include <cstdint>
#include <functional>
#include <string>

#include "support/Component.h"

class TShell : public TComponent {
 public:
  using TComponent::TComponent;

  // Both return true when the process was created, whatever the waits gave,
  // and false when it was not; they never throw.
  bool Execute();
  // Runs with its own arguments; a negative iTimeOut takes Timeout instead.
  bool Executar(const std::u16string& aComando, const std::u16string& aDir, bool aHide, bool aBack, bool aWait,
                std::int32_t iTimeOut);

  // The program, then its parameters; passed as it stands, with no quoting added.
  const std::u16string& CommandLine() const { return FCommandLine; }
  void SetCommandLine(const std::u16string& Value) { FCommandLine = Value; }
  // The new process's working directory; empty for this program's own.
  const std::u16string& Directory() const { return FDirectory; }
  void SetDirectory(const std::u16string& Value) { FDirectory = Value; }
  // Start the program's window hidden.
  bool Hide() const { return FHide; }
  void SetHide(bool Value) { FHide = Value; }
  // Wait until the new process is idle and waiting for input.
  bool Back() const { return FBack; }
  void SetBack(bool Value) { FBack = Value; }
  // Wait until the new process ends.
  bool Wait() const { return FWait; }
  void SetWait(bool Value) { FWait = Value; }
  // The limit of each wait in milliseconds; 0 or less: no limit.
  std::int32_t Timeout() const { return FTimeOut; }
  void SetTimeout(std::int32_t Value) { FTimeOut = Value; }
  // Called once the new process exists, before either wait: what was held
  // open for the start can go then. A program that deletes itself and its
  // folder as it ends (an uninstaller) could not while it was still held.
  void SetOnStarted(std::function<void()> Value) { FOnStarted = std::move(Value); }

 private:
  bool Launch(const std::u16string& commandLine, const std::u16string& directory, bool hide, bool back, bool wait,
              std::int32_t timeout);

  std::u16string FCommandLine;
  std::u16string FDirectory;
  bool FHide = false;
  bool FBack = false;
  bool FWait = false;
  std::int32_t FTimeOut = 0;
  std::function<void()> FOnStarted;
};
