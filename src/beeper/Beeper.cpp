#include "beeper/Beeper.h"

#include <array>
#include <utility>

#include "beeper/SongReader.h"
#include "platform/Platform.h"
#include "support/OsError.h"
#include "platform/TextEncoding.h"

namespace {

using Melody = std::vector<std::pair<std::uint16_t, std::uint32_t>>;  // tone, milliseconds

// Each preset, in the order of TPresetSound. A tone of 1 is a rest.
const std::array<Melody, 13>& Presets() {
  static const std::array<Melody, 13> presets = {{
      // psOK
      {{932, 100}, {988, 100}, {1046, 100}},
      // psError
      {{92, 150}, {1, 200}, {65, 500}},
      // psWelcome
      {{932, 100}, {988, 100}, {1046, 100}, {1, 100}, {1046, 100}, {988, 100}, {932, 100}},
      // psEmergency
      {{698, 200}, {494, 200}, {698, 200}, {494, 200}, {698, 200}, {494, 200}, {698, 200}, {494, 200}},
      // psWrong
      {{261, 150},
       {247, 50},
       {233, 50},
       {220, 50},
       {207, 50},
       {196, 50},
       {189, 50},
       {174, 50},
       {165, 50},
       {155, 50},
       {149, 50},
       {138, 50},
       {131, 100},
       {65, 200}},
      // psCall
      {{196, 650}, {1, 100}, {165, 500}},
      // psOfficial
      {{196, 200},
       {1, 50},
       {196, 200},
       {1, 50},
       {196, 200},
       {1, 50},
       {165, 700},
       {1, 100},
       {261, 200},
       {1, 50},
       {261, 200},
       {1, 50},
       {261, 200},
       {1, 50},
       {131, 700}},
      // psDaze
      {{329, 100},
       {311, 100},
       {293, 100},
       {311, 100},
       {329, 100},
       {311, 100},
       {293, 100},
       {311, 100},
       {329, 100},
       {311, 100},
       {293, 100},
       {311, 100}},
      // psFall
      {{329, 100},
       {311, 100},
       {293, 100},
       {311, 100},
       {349, 100},
       {329, 100},
       {311, 100},
       {329, 100},
       {370, 100},
       {349, 100},
       {329, 100},
       {349, 100}},
      // psChord
      {{494, 80},
       {466, 80},
       {440, 80},
       {415, 80},
       {392, 80},
       {370, 80},
       {349, 80},
       {329, 80},
       {311, 80},
       {293, 80},
       {277, 80},
       {261, 80}},
      // psWhisle
      {{523, 80}, {698, 80}, {784, 80}, {1046, 80}},
      // psHanging
      {{784, 80},
       {1046, 80},
       {830, 80},
       {1109, 80},
       {880, 80},
       {1174, 80},
       {932, 80},
       {1244, 80},
       {988, 80},
       {1318, 80},
       {1046, 80},
       {1397, 80}},
      // psClimb
      {{261, 80},
       {277, 80},
       {293, 80},
       {311, 80},
       {329, 80},
       {349, 80},
       {370, 80},
       {392, 80},
       {415, 80},
       {440, 80},
       {466, 80},
       {494, 80}},
  }};
  return presets;
}

}  // namespace

TbtBeeper::TbtBeeper(TComponent* AOwner) : TComponent(AOwner) {
  SoundThread = std::make_unique<TSoundThread>(this);  // not running until the first command
  SoundList = std::make_unique<TQueueList>(SoundThread.get());
}

TbtBeeper::~TbtBeeper() {
  SoundThread->Terminate();
  try {
    platform::App().ProcessMessages();
  } catch (...) {
    // Destruction goes on: the worker must still be stopped.
  }
  SoundThread.reset();  // wakes a sleeping worker and waits for its loop to end
  SoundList.reset();    // frees the commands never played
}

void TbtBeeper::SetBeatDuration(TBeatDuration Value) {
  if (Value == FBeatDuration) return;
  FBeatDuration = Value;
  switch (Value) {
    case TBeatDuration::bd_500: FDuration = 500; break;
    case TBeatDuration::bd_1000: FDuration = 1000; break;
    case TBeatDuration::bd_1500: FDuration = 1500; break;
    case TBeatDuration::bd_2000: FDuration = 2000; break;
  }
}

void TbtBeeper::BeepFor(std::uint16_t Tone, std::uint32_t MSecs) {
  SoundList->Push(std::make_unique<TCmd>(Tone, MSecs));
}

void TbtBeeper::Beep(std::uint16_t Tone) { BeepFor(Tone, static_cast<std::uint32_t>(FDuration)); }

void TbtBeeper::PauseFor(std::uint32_t MSecs) { BeepFor(kRestTone, MSecs); }

void TbtBeeper::Pause() { PauseFor(static_cast<std::uint32_t>(FDuration)); }

void TbtBeeper::BeepSequence(const std::vector<std::uint32_t>& ToneAndMSecs) {
  for (size_t i = 0; i + 1 < ToneAndMSecs.size(); i += 2) {
    BeepFor(static_cast<std::uint16_t>(ToneAndMSecs[i] & 0xFFFF), ToneAndMSecs[i + 1]);
  }
}

void TbtBeeper::PlayPresetSound(TPresetSound Sound) {
  auto index = static_cast<size_t>(Sound);
  if (index >= Presets().size()) return;
  for (const auto& [tone, msecs] : Presets()[index]) BeepFor(tone, msecs);
}

void TbtBeeper::PlayDefaultSound() { PlayPresetSound(FDefaultSound); }

void TbtBeeper::PlayTextFile(const std::u16string& FileName, const std::u16string& Song) {
  std::uint32_t error = 0;
  auto bytes = platform::Files().ReadWholeFile(FileName, error);
  if (!bytes) throw EOSError("Cannot read file " + platform::ToUtf8(FileName), error);
  ReadSong(SongTextFromBytes(*bytes), Song, FileName,
           [this](std::uint16_t tone, std::uint32_t msecs) { BeepFor(tone, msecs); });
}
