#pragma once
// The beeper: tones, rests, preset melodies and song files played on the
// speaker by the beeper's own sound thread. Every request becomes commands
// in a queue; the caller returns as soon as they are queued.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Component.h"
#include "support/StringList.h"
#include "support/Thread.h"

enum class TPresetSound {
  psOK,
  psError,
  psWelcome,
  psEmergency,
  psWrong,
  psCall,
  psOfficial,
  psDaze,
  psFall,
  psChord,
  psWhisle,
  psHanging,
  psClimb
};

enum class TBeatDuration { bd_500, bd_1000, bd_1500, bd_2000 };

// Raised by PlayTextFile for a song it cannot find or read.
class EBeepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tone that stands for silence.
inline constexpr std::uint16_t kRestTone = 1;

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

class TbtBeeper : public TComponent {
 public:
  explicit TbtBeeper(TComponent* AOwner = nullptr);
  // Stops the worker (a command that is playing ends first) and drops the
  // commands never played.
  ~TbtBeeper() override;

  void BeepFor(std::uint16_t Tone, std::uint32_t MSecs);
  void Beep(std::uint16_t Tone);
  void PauseFor(std::uint32_t MSecs);
  void Pause();
  // Pairs of tone (its low 16 bits) and duration; a trailing odd element is ignored.
  void BeepSequence(const std::vector<std::uint32_t>& ToneAndMSecs);
  void PlayPresetSound(TPresetSound Sound);
  void PlayDefaultSound();
  // Queues the song `Song` of a UTF-16 LE text file. Throws EOSError when
  // the file cannot be read, EBeepError when the song is not in it or a
  // comma is missing, and EConvertError for a duration that is not a number
  // of up to four digits; the records before the fault stay queued.
  void PlayTextFile(const std::u16string& FileName, const std::u16string& Song);

  TBeatDuration BeatDuration() const { return FBeatDuration; }
  void SetBeatDuration(TBeatDuration Value);
  TPresetSound DefaultSound() const { return FDefaultSound; }
  void SetDefaultSound(TPresetSound Value) { FDefaultSound = Value; }

 private:
  friend class TSoundThread;
  TBeatDuration FBeatDuration = TBeatDuration::bd_1000;
  std::int32_t FDuration = 1000;
  TPresetSound FDefaultSound = TPresetSound::psOK;
  std::unique_ptr<TQueueList> SoundList;
  std::unique_ptr<TSoundThread> SoundThread;
};
