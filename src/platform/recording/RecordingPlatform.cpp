#include "platform/recording/RecordingPlatform.h"

#include <chrono>

namespace platform::recording {

// The machine's clock with the preview's virtual time added.
class RecordingPlatform::VirtualClock final : public Clock {
 public:
  VirtualClock(Clock& inner, Recorder& recorder) : inner_(inner), recorder_(recorder) {}
  LocalTime Now() override { return Later(inner_.Now()); }
  LocalTime UtcNow() override { return Later(inner_.UtcNow()); }
  std::uint32_t TickCount() override { return inner_.TickCount() + static_cast<std::uint32_t>(recorder_.VirtualMs()); }
  void Sleep(std::uint32_t milliseconds) override { recorder_.Advance(milliseconds); }
  std::optional<std::uint64_t> FileTimeToLocal(std::uint64_t fileTime) override {
    return inner_.FileTimeToLocal(fileTime);
  }
  std::optional<std::uint32_t> FileTimeToDos(std::uint64_t fileTime) override { return inner_.FileTimeToDos(fileTime); }

 private:
  LocalTime Later(const LocalTime& t) {
    using namespace std::chrono;
    const sys_days date{
        year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}}};
    const std::int64_t ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond +
                            static_cast<std::int64_t>(recorder_.VirtualMs());
    const year_month_day ymd{date + days{ms / 86'400'000}};
    const std::int64_t inDay = ms % 86'400'000;
    return LocalTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(inDay / 3'600'000),
                     static_cast<int>(inDay / 60'000 % 60),
                     static_cast<int>(inDay / 1000 % 60),
                     static_cast<int>(inDay % 1000)};
  }

  Clock& inner_;
  Recorder& recorder_;
};

// Tones take their length in virtual time and touch no port.
class RecordingPlatform::PreviewSound final : public Sound {
 public:
  PreviewSound(Sound& inner, Recorder& recorder) : inner_(inner), recorder_(recorder) {}
  bool Beep(std::uint32_t, std::uint32_t milliseconds) override {
    recorder_.Advance(milliseconds);
    return true;
  }
  std::uint32_t PlatformId() override { return inner_.PlatformId(); }
  std::uint8_t PortIn(std::uint16_t port) override { return inner_.PortIn(port); }
  void PortOut(std::uint16_t, std::uint8_t) override {}
  void Sleep(std::uint32_t milliseconds) override { recorder_.Advance(milliseconds); }

 private:
  Sound& inner_;
  Recorder& recorder_;
};

// The program's own message queue is its own business; blocking the user's
// input is not, so a preview leaves it alone.
class RecordingPlatform::PreviewApplication final : public Application {
 public:
  explicit PreviewApplication(Application& inner) : inner_(inner) {}
  void SetHourglass(bool on) override { inner_.SetHourglass(on); }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  bool Terminated() override { return inner_.Terminated(); }
  std::uintptr_t Handle() override { return inner_.Handle(); }
  int ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) override {
    return inner_.ShowMessageBox(text, caption, flags);
  }
  bool MessageBeep(std::uint32_t type) override { return inner_.MessageBeep(type); }
  bool BlockInput(bool) override { return true; }
  bool RemoveMessage(std::uint32_t first, std::uint32_t last) override { return inner_.RemoveMessage(first, last); }

 private:
  Application& inner_;
};

class RecordingPlatform::RecordingConsole final : public Console {
 public:
  RecordingConsole(Console& inner, RecordingPlatform& owner) : inner_(inner), owner_(owner) {}
  WriteResult Write(Stream stream, const std::u16string& text) override {
    if (owner_.onWrite) owner_.onWrite(stream, text);
    return inner_.Write(owner_.outputToError ? Stream::Error : stream, text);
  }

 private:
  Console& inner_;
  RecordingPlatform& owner_;
};

RecordingPlatform::RecordingPlatform(const Platform& inner, Mode mode)
    : inner_(inner),
      recorder_(mode),
      files_(*inner.files, *inner.locale, recorder_),
      processes_(*inner.processes, files_, recorder_),
      clock_(std::make_unique<VirtualClock>(*inner.clock, recorder_)),
      sound_(std::make_unique<PreviewSound>(*inner.sound, recorder_)),
      application_(std::make_unique<PreviewApplication>(*inner.application)),
      console_(std::make_unique<RecordingConsole>(*inner.console, *this)) {}

RecordingPlatform::~RecordingPlatform() = default;

Platform RecordingPlatform::Areas() {
  Platform areas = inner_;
  areas.files = &files_;
  areas.processes = &processes_;
  areas.console = console_.get();
  if (recorder_.Previewing()) {
    areas.clock = clock_.get();
    areas.sound = sound_.get();
    areas.application = application_.get();
  }
  return areas;
}

}  // namespace platform::recording
