#include "support/ConsoleOut.h"

#include "platform/Platform.h"

namespace support {

namespace {
LineTap& Tap() {
  static LineTap tap;
  return tap;
}
}  // namespace

ScopedLineTap::ScopedLineTap(LineTap tap) : saved_(std::move(Tap())) { Tap() = std::move(tap); }
ScopedLineTap::~ScopedLineTap() { Tap() = std::move(saved_); }

void WriteLine(const std::u16string& text) {
  if (Tap()) Tap()(platform::Stream::Output, text);
  // With no standard output at all nobody can ever read the line: it is
  // dropped and the run does its job. An output that exists and fails
  // throws: outside a guarded step that ends the run (exit code 1); inside
  // one (the uninstaller's start, a retire, a purge) the step's guard
  // contains it like any other failure of that step, and the run's next
  // line outside a guard meets the same console.
  if (platform::Out().Write(platform::Stream::Output, text + u"\r\n") == platform::WriteResult::Failed) {
    throw EOutputError(
        "Falha ao escrever na sa\xC3\xAD"
        "da padr\xC3\xA3o (standard output write failed)");
  }
}

void WriteErrorLine(const std::u16string& text) {
  if (Tap()) Tap()(platform::Stream::Error, text);
  // Written, dropped or failed: there is nowhere else to say so.
  (void)platform::Out().Write(platform::Stream::Error, text + u"\r\n");
}

}  // namespace support
