#include "support/OperatorLog.h"

#include <cstdio>

#include "platform/TextEncoding.h"
#include "support/SafeFile.h"
#include "support/Strings.h"

namespace support {

std::string IsoUtc(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

OperatorLog::OperatorLog(platform::FileSystem& files, platform::Clock& clock, platform::Console& console,
                         std::u16string path)
    : files_(files), clock_(clock), console_(console), path_(std::move(path)) {}

void OperatorLog::Fail(const std::u16string& reason) noexcept {
  failed_ = true;
  file_.reset();
  try {
    console_.Write(platform::Stream::Error, u"fbsweep: " + reason + u"; a execu\u00E7\u00E3o continua sem ele\r\n");
  } catch (...) {
  }
}

void OperatorLog::Line(const std::u16string& text) noexcept {
  if (failed_) return;
  try {
    std::uint32_t error = 0;
    if (!file_) {
      SafeOpenFailure failure;
      file_ = OpenFileSafely(files_, path_, platform::WriteMode::Append, true, failure);
      if (!file_) {
        if (failure.refusal.empty()) {
          error = failure.error;
        } else {
          Fail(u"o log " + path_ + u" n\u00E3o foi gravado: " + failure.refusal);
          return;
        }
      }
    }
    const std::string line = IsoUtc(clock_.UtcNow()) + " " + platform::ToUtf8(text) + "\r\n";
    if (file_ && file_->Write(line, error)) return;
    Fail(u"n\u00E3o foi poss\u00EDvel gravar o log " + path_ + u" (erro " + Digits(error, 0) + u")");
  } catch (...) {
    failed_ = true;
    file_.reset();
  }
}

void OperatorLog::Close(int exitCode) noexcept {
  Line(u"Fim, c\u00F3digo de sa\u00EDda " + Digits(exitCode, 0));
}

}  // namespace support
