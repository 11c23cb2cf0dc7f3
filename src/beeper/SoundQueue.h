#pragma once
// The beeper's command queue and the sound thread that plays it, one
// command after another. The beeper (Beeper.h) fills the queue.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "beeper/Speaker.h"
#include "support/StringList.h"
#include "support/Thread.h"

// One queued command: a tone (or a rest) and its length.
class TCmd {
 public:
  TCmd(std::uint16_t Tone, std::uint32_t Duration) : Tone(Tone), Duration(Duration) {}
  // Plays the command; returns when it has ended.
  void DoSound() const;

  std::uint16_t Tone;
  std::uint32_t Duration;
};

// The unit's lock.
class TCriticalSection {
 public:
  void Enter() { FCS.lock(); }
  void Leave() { FCS.unlock(); }
  // The sound thread also sleeps on this lock.
  std::mutex FCS;
};

// A string list and the lock that guards it.
class TProtected {
 public:
  TProtected() = default;
  virtual ~TProtected() = default;
  TProtected(const TProtected&) = delete;
  TProtected& operator=(const TProtected&) = delete;

  TCriticalSection CS;
  TStringList List;  // each item: an empty text and one attached object
};

class TSoundThread;

// The command queue, front first. It owns each command from Push or PushTop
// until Pop hands it out.
class TQueueList final : public TProtected {
 public:
  explicit TQueueList(TSoundThread* T) : Thread(T) {}
  // Frees the commands never played. Runs only after the worker has ended.
  ~TQueueList() override;

  void Push(std::unique_ptr<TCmd> Obj);
  void PushTop(std::unique_ptr<TCmd> Obj);
  // The front command, or null when the queue is empty.
  std::unique_ptr<TCmd> Pop();

  TSoundThread* Thread;  // woken when a command is queued; not owned

 private:
  void Insert(std::unique_ptr<TCmd> Obj, bool front);
};

class TbtBeeper;

// The worker: plays the beeper's queue one command after another, and sleeps
// while it is empty.
class TSoundThread final : public TThread {
 public:
  explicit TSoundThread(TbtBeeper* Beeper) : Beeper(Beeper) {}
  // Asks the worker to stop, wakes it and waits until its loop has ended.
  ~TSoundThread() override;

  // Called by the worker itself: sleeps until a push or a stop, unless a
  // command was queued in the meantime.
  void SuspendThread();
  // Wakes a sleeping worker.
  void ResumeThread();

  TbtBeeper* Beeper;  // not owned

 protected:
  void Execute() override;

 private:
  friend class TQueueList;
  // With the queue's lock held: start the worker, or wake it when it sleeps.
  void WakeLocked();
  TCriticalSection& QueueLock();

  std::condition_variable wake_;
  bool suspended_ = false;  // guarded by the queue's lock
};
