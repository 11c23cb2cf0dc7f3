#pragma once
// Application area of the OS seam: what a console program keeps of a GUI
// application object.
#include <cstdint>
#include <string>

namespace platform {

// Message-box and MessageBeep flags, and the answer of a closed box.
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr int kIdOk = 1;

class Application {
 public:
  virtual ~Application() = default;
  // The screen cursor: the hourglass, or back to the default. A console
  // program has no cursor of its own, so Windows does nothing with it.
  virtual void SetHourglass(bool on) = 0;

  // Dispatches every message waiting in the thread's queue. A quit message
  // sets the terminated flag.
  virtual void ProcessMessages() = 0;
  virtual bool Terminated() = 0;
  // The window that owns what the program shows (shell launches, boxes);
  // 0 when there is none, as for a console program.
  virtual std::uintptr_t Handle() = 0;
  // A modal message box owned by the application; returns the button that
  // closed it, or 0 when the box could not be shown.
  // (Not named MessageBox: <windows.h> turns that name into a macro.)
  virtual int ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) = 0;
  virtual bool MessageBeep(std::uint32_t type) = 0;
  // BlockInput: blocks or unblocks keyboard and mouse input system-wide.
  virtual bool BlockInput(bool block) = 0;
  // Removes the calling thread's first queued message whose identifier lies
  // in [first, last], without dispatching it (PeekMessageW with PM_REMOVE and
  // PM_NOYIELD). False when there was none.
  virtual bool RemoveMessage(std::uint32_t first, std::uint32_t last) = 0;
};

}  // namespace platform
