#include "support/OperatorLog.h"

#include <cstdio>

#include "platform/TextEncoding.h"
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

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// What cannot be created as a folder: the drive ("C:"), the part before a
// leading separator, and a UNC server or share ("\\server", "\\server\share").
bool IsRootPart(const std::u16string& folder) {
  if (folder.empty() || folder.back() == u':') return true;
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    int separators = 0;
    for (size_t i = 2; i < folder.size(); ++i) separators += IsSeparator(folder[i]);
    return separators <= 1;
  }
  return folder.find_first_not_of(u"\\/") == std::u16string::npos;
}

}  // namespace

void OperatorLog::MakeFolders() {
  // Each missing folder of the path, outermost first; the append below says
  // whether it all worked.
  for (size_t at = path_.find_first_of(u"\\/"); at != std::u16string::npos; at = path_.find_first_of(u"\\/", at + 1)) {
    const std::u16string folder = path_.substr(0, at);
    if (!IsRootPart(folder) && !files_.DirectoryExists(folder)) files_.CreateFolder(folder);
  }
}

void OperatorLog::Line(const std::u16string& text) noexcept {
  if (failed_) return;
  try {
    if (!foldersMade_) {
      foldersMade_ = true;
      MakeFolders();
    }
    const std::string line = IsoUtc(clock_.UtcNow()) + " " + platform::ToUtf8(text) + "\r\n";
    std::uint32_t error = 0;
    if (files_.AppendToFile(path_, line, error)) return;
    failed_ = true;
    console_.Write(platform::Stream::Error, u"fbsweep: n\u00E3o foi poss\u00EDvel gravar o log " + path_ +
                                                u" (erro " + Digits(error, 0) +
                                                u"); a execu\u00E7\u00E3o continua sem ele\r\n");
  } catch (...) {
    failed_ = true;
  }
}

void OperatorLog::Close(int exitCode) noexcept {
  Line(u"Fim, c\u00F3digo de sa\u00EDda " + Digits(exitCode, 0));
}

}  // namespace support
