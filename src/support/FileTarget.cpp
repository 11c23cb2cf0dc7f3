#include "support/FileTarget.h"

#include "support/Strings.h"

namespace support {

bool WriteFileWhole(platform::FileSystem& files, platform::Clock& clock, const std::u16string& path,
                    const std::string& bytes, SafeOpenFailure& failure) {
  failure = {};
  // What the move would replace is judged like any file we write: it is
  // opened (never cut, never written) and closed again before the move.
  if (files.GetAttributes(path)) {
    if (!OpenFileSafely(files, path, platform::WriteMode::Append, false, failure)) return false;
  }
  // Beside the target, so the move is a rename on the same volume, which a
  // reader sees whole or not at all. Collectors skip it by its ending.
  const std::u16string temporary = path + u"." + Digits(clock.TickCount(), 10) + u".tmp";
  auto file = OpenFileSafely(files, temporary, platform::WriteMode::Replace, true, failure);
  if (!file) return false;
  const bool written = file->Write(bytes, failure.error);
  file.reset();
  if (written && files.MoveReplacing(temporary, path, failure.error)) return true;
  const std::uint32_t error = failure.error;
  files.RemoveFile(temporary);
  failure.error = error;
  return false;
}

}  // namespace support
