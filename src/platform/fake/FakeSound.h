#pragma once
// The fake sound sink: every tone, rest and port write is recorded with the
// virtual time at which it began. Tones and rests move the fake clock on by
// their length, so a melody takes no real time at all.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Sound.h"

namespace platform::fake {

class FakeClock;

struct SoundEvent {
  enum class Kind { Tone, Rest, PortWrite };
  Kind kind = Kind::Tone;
  std::uint64_t at = 0;        // virtual milliseconds when it began
  std::uint32_t value = 0;     // Hz for a tone, milliseconds for a rest, the byte for a port write
  std::uint32_t duration = 0;  // milliseconds, for a tone
  std::uint16_t port = 0;      // for a port write
};

class FakeSound final : public Sound {
 public:
  bool Beep(std::uint32_t frequency, std::uint32_t milliseconds) override;
  std::uint32_t PlatformId() override { return platformId; }
  std::uint8_t PortIn(std::uint16_t port) override;
  void PortOut(std::uint16_t port, std::uint8_t value) override;
  void Sleep(std::uint32_t milliseconds) override;

  // Test controls; set them before anything plays.
  FakeClock* clock = nullptr;                   // wired by FakeWindows
  std::uint32_t platformId = kPlatformWin32Nt;  // 1 for Windows without the NT kernel
  bool beepFails = false;
  // Called on the playing thread after each event has been recorded, before
  // a tone's time passes. A test can hold the player here.
  std::function<void(const SoundEvent&)> onEvent;

  std::vector<SoundEvent> Events();
  // Port 0x61: bit 0 gates timer channel 2, bit 1 drives the speaker.
  std::uint8_t SpeakerPort();
  void SetSpeakerPort(std::uint8_t value);
  // Waits, in real time and at most `limit`, until `done` holds for the
  // events so far. False when it never did.
  bool WaitFor(const std::function<bool(const std::vector<SoundEvent>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void Record(const SoundEvent& event);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SoundEvent> events_;
  std::uint8_t port61_ = 0;
};

}  // namespace platform::fake
