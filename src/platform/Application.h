#pragma once
// Application area of the OS seam: what a console program keeps of a GUI
// application object.
#include <cstdint>

namespace platform {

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
};

}  // namespace platform
