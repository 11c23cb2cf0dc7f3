#pragma once
// Application area of the OS seam: what a console program keeps of a GUI
// application object.
namespace platform {

class Application {
 public:
  virtual ~Application() = default;
  // Dispatches every message waiting in the thread's queue. A quit message
  // sets the terminated flag.
  virtual void ProcessMessages() = 0;
  virtual bool Terminated() = 0;
};

}  // namespace platform
