#include "errorbox/ErrorNotification.h"

#include <stdexcept>

#include "beeper/Beeper.h"
#include "platform/Platform.h"
#include "support/ApplicationObject.h"

std::int32_t SoundMode = 1;
std::u16string ErrorCaptionSuffix;
bool InputBlocked = false;

namespace {

constexpr std::uint16_t kAlertTone = 850;
constexpr std::uint32_t kAlertMSecs = 950;
// "ERRO" and four blanks.
constexpr char16_t kErrorCaption[] = u"ERRO    ";

constexpr std::uint32_t kKeyFirst = 0x0100;    // WM_KEYFIRST
constexpr std::uint32_t kKeyLast = 0x0109;     // WM_UNICHAR
constexpr std::uint32_t kMouseFirst = 0x0200;  // WM_MOUSEFIRST
constexpr std::uint32_t kMouseLast = 0x020E;   // WM_MOUSEHWHEEL

}  // namespace

// The shared beeper is the one the application object owns: it lives and
// dies with its owner, so there is no second pointer to go stale.
TbtBeeper* SharedBeeper() {
  TApplication* application = Application();
  if (application == nullptr) return nullptr;
  for (int i = 0; i < application->ComponentCount(); ++i) {
    if (auto* beeper = dynamic_cast<TbtBeeper*>(application->Components(i))) return beeper;
  }
  return nullptr;
}

void ShowErrorMessage(const std::u16string& Text) {
  if (InputBlocked) ReleaseInputBlock(true);
  AlertSound(true);
  platform::App().ShowMessageBox(Text, kErrorCaption + ErrorCaptionSuffix, platform::kMbIconError | platform::kMbOk);
}

void AlertSound(bool SkipSystemBeep) {
  if (SoundMode == 1) {
    PlayTone(kAlertTone, kAlertMSecs);
  } else if (SoundMode == 2 && !SkipSystemBeep) {
    platform::App().MessageBeep(platform::kMbIconError);
  }
}

void PlayTone(std::uint16_t Tone, std::uint32_t MSecs) {
  TbtBeeper* beeper = SharedBeeper();
  if (beeper == nullptr) {
    TApplication* owner = Application();
    if (owner == nullptr) throw std::logic_error("no application object to own the beeper");
    beeper = new TbtBeeper(owner);  // the owner deletes it
  }
  try {
    beeper->BeepFor(Tone, MSecs);
  } catch (...) {
    // An alert that cannot be queued is not worth failing for.
  }
}

void ReleaseInputBlock(bool FlushFirst) {
  auto& app = platform::App();
  if (FlushFirst) {
    app.ProcessMessages();
    FlushInputMessages();
  }
  try {
    app.BlockInput(false);
    InputBlocked = false;
    app.ProcessMessages();
  } catch (...) {
    // Giving input back is best effort: the box has already been shown, and
    // nothing here may keep its caller from going on.
  }
}

void FlushInputMessages() {
  // Dropped, not dispatched: keystrokes and clicks made before the box must
  // not answer it.
  try {
    auto& app = platform::App();
    while (app.RemoveMessage(kKeyFirst, kKeyLast)) {
    }
    while (app.RemoveMessage(kMouseFirst, kMouseLast)) {
    }
  } catch (...) {
    // Dropping queued keys and clicks is best effort: a message left in the
    // queue changes nothing the caller does next.
  }
}
