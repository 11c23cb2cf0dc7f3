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

std::string CmTraceLine(const std::u16string& text, const platform::LocalTime& t, bool error, std::uint32_t thread) {
  // The viewers end the text at the first "]LOG]!>"; a line that holds it
  // (a path cannot, a message might) keeps its rest visible.
  std::string body = platform::ToUtf8(text);
  for (size_t at = body.find("]LOG]!>"); at != std::string::npos; at = body.find("]LOG]!>", at + 8)) {
    body.replace(at, 7, "]LOG] !>");
  }
  char fields[160];
  std::snprintf(fields, sizeof fields,
                "]LOG]!><time=\"%02d:%02d:%02d.%03d+000\" date=\"%02d-%02d-%04d\" component=\"fbsweep\" "
                "context=\"\" type=\"%d\" thread=\"%lu\" file=\"\">\r\n",
                t.hour, t.minute, t.second, t.millisecond, t.month, t.day, t.year, error ? 3 : 1,
                static_cast<unsigned long>(thread));
  return "<![LOG[" + body + fields;
}

OperatorLog::OperatorLog(platform::FileSystem& files, platform::Clock& clock, platform::Console& console,
                         std::u16string path, LogFormat format, std::uint32_t thread)
    : files_(files), clock_(clock), console_(console), path_(std::move(path)), format_(format), thread_(thread) {}

void OperatorLog::Fail(const std::u16string& reason) noexcept {
  failed_ = true;
  file_.reset();
  try {
    console_.Write(platform::Stream::Error, u"fbsweep: " + reason + u"; a execu\u00E7\u00E3o continua sem ele\r\n");
  } catch (...) {
    // Saying that the log failed is best effort: the run goes on without it.
  }
}

void OperatorLog::Line(const std::u16string& text, bool isError) noexcept {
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
    const platform::LocalTime now = clock_.UtcNow();
    const std::string line = format_ == LogFormat::CmTrace ? CmTraceLine(text, now, isError, thread_)
                                                           : IsoUtc(now) + " " + platform::ToUtf8(text) + "\r\n";
    if (file_ && file_->Write(line, error)) return;
    Fail(u"n\u00E3o foi poss\u00EDvel gravar o log " + path_ + u" (erro " + Digits(error, 0) + u")");
  } catch (...) {
    // The log is the operator's copy: a log that fails is closed, and the
    // run goes on without it.
    failed_ = true;
    file_.reset();
  }
}

void OperatorLog::Close(int exitCode) noexcept {
  Line(u"Fim, c\u00F3digo de sa\u00EDda " + Digits(exitCode, 0), exitCode != 0);
}

}  // namespace support
