#include "support/OperatorLog.h"

#include <cstdio>

#include "platform/TextEncoding.h"
#include "support/FileTarget.h"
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

void OperatorLog::Line(const std::u16string& text, bool error) noexcept {
  if (failed_) return;
  try {
    if (!foldersMade_) {
      foldersMade_ = true;
      CreateMissingFolders(files_, path_);
    }
    const platform::LocalTime now = clock_.UtcNow();
    const std::string line = format_ == LogFormat::CmTrace ? CmTraceLine(text, now, error, thread_)
                                                           : IsoUtc(now) + " " + platform::ToUtf8(text) + "\r\n";
    std::uint32_t code = 0;
    if (files_.AppendToFile(path_, line, code)) return;
    failed_ = true;
    console_.Write(platform::Stream::Error, u"fbsweep: n\u00E3o foi poss\u00EDvel gravar o log " + path_ +
                                                u" (erro " + Digits(code, 0) +
                                                u"); a execu\u00E7\u00E3o continua sem ele\r\n");
  } catch (...) {
    failed_ = true;
  }
}

void OperatorLog::Close(int exitCode) noexcept {
  Line(u"Fim, c\u00F3digo de sa\u00EDda " + Digits(exitCode, 0), exitCode != 0);
}

}  // namespace support
