// Sounding one tone: Beep on the NT family, the PC speaker's timer
// elsewhere.
#include "beeper/Speaker.h"

#include "platform/Platform.h"

namespace {

// Channel 2 of the 8253/8254 interval timer drives the speaker; its input
// clock runs at 1193181 Hz.
constexpr std::uint32_t kTimerClock = 1193181;
constexpr std::uint16_t kTimerCounter2 = 0x42;
constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint16_t kSpeakerControl = 0x61;
constexpr std::uint8_t kGateAndData = 0x03;  // bit 0 gates the timer, bit 1 feeds the speaker
// Channel 2, low byte then high byte, mode 3 (square wave), binary counting.
constexpr std::uint8_t kSquareWaveOnCounter2 = 0xB6;

void StartSpeaker(std::uint16_t tone) {
  // Outside this range the speaker stays off; the sleep that follows is silence.
  if (tone < 40 || tone > 5000) return;
  auto& sound = platform::Snd();
  std::uint32_t divisor = kTimerClock / tone;
  std::uint8_t control = sound.PortIn(kSpeakerControl);
  if ((control & kGateAndData) == 0) {
    sound.PortOut(kSpeakerControl, static_cast<std::uint8_t>(control | kGateAndData));
    sound.PortOut(kTimerControl, kSquareWaveOnCounter2);
  }
  sound.PortOut(kTimerCounter2, static_cast<std::uint8_t>(divisor & 0xFF));
  sound.PortOut(kTimerCounter2, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

void StopSpeaker() {
  auto& sound = platform::Snd();
  std::uint8_t control = sound.PortIn(kSpeakerControl);
  sound.PortOut(kSpeakerControl, static_cast<std::uint8_t>(control & ~kGateAndData));
}

}  // namespace

void PlayOnSpeaker(std::uint16_t tone, std::uint32_t duration) {
  auto& sound = platform::Snd();
  if (tone == kRestTone) {
    sound.Sleep(duration);
  } else if (sound.PlatformId() == platform::kPlatformWin32Nt) {
    sound.Beep(tone, duration);  // nothing to do when it cannot sound
  } else {
    StartSpeaker(tone);
    sound.Sleep(duration);
    StopSpeaker();
  }
}
