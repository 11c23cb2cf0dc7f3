#pragma once
// A worker thread with a desktop framework's life cycle: created without
// running, started once, asked to stop through a flag that Execute reads,
// and waited for. A derived class stops and waits for its thread in its own
// destructor, while the object that Execute uses still exists.
#include <atomic>
#include <thread>

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread. Only the first call starts it.
  void Start();
  bool Started() const { return thread_.joinable() || finished_; }
  // Asks Execute to end; it reads the flag at its own pace.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Returns when Execute has ended; at once for a thread never started.
  void WaitFor();

 protected:
  virtual void Execute() = 0;

 private:
  std::thread thread_;
  bool finished_ = false;  // started once and waited for
  std::atomic<bool> terminated_{false};
};
