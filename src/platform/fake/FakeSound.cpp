#include "platform/fake/FakeSound.h"

#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint16_t kSpeakerPort = 0x61;
}

void FakeSound::Record(const SoundEvent& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  changed_.notify_all();
  if (onEvent) onEvent(event);
}

bool FakeSound::Beep(std::uint32_t frequency, std::uint32_t milliseconds) {
  Record({SoundEvent::Kind::Tone, clock->ElapsedMs(), frequency, milliseconds, 0});
  clock->Advance(milliseconds);  // Beep returns when the tone has ended
  return !beepFails;
}

void FakeSound::Sleep(std::uint32_t milliseconds) {
  Record({SoundEvent::Kind::Rest, clock->ElapsedMs(), milliseconds, 0, 0});
  clock->Sleep(milliseconds);
}

std::uint8_t FakeSound::PortIn(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  return port == kSpeakerPort ? port61_ : 0;
}

void FakeSound::PortOut(std::uint16_t port, std::uint8_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port == kSpeakerPort) port61_ = value;
  }
  Record({SoundEvent::Kind::PortWrite, clock->ElapsedMs(), value, 0, port});
}

std::vector<SoundEvent> FakeSound::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::uint8_t FakeSound::SpeakerPort() {
  std::lock_guard<std::mutex> lock(mutex_);
  return port61_;
}

void FakeSound::SetSpeakerPort(std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  port61_ = value;
}

bool FakeSound::WaitFor(const std::function<bool(const std::vector<SoundEvent>&)>& done,
                        std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

}  // namespace platform::fake
