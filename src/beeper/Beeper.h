#pragma once
// The beeper: tones, rests, preset melodies and song files played on the
// speaker by the beeper's own sound thread. Every request becomes commands
// in a queue; the caller returns as soon as they are queued.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "beeper/SoundQueue.h"
#include "support/Component.h"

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
