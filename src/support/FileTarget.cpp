#include "support/FileTarget.h"

#include "support/Strings.h"

namespace support {

namespace {

constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorStoppedOnSymlink = 681;
constexpr int kTemporaryNameTries = 8;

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

void CreateMissingFolders(platform::FileSystem& files, const std::u16string& path) {
  for (size_t at = path.find_first_of(u"\\/"); at != std::u16string::npos; at = path.find_first_of(u"\\/", at + 1)) {
    const std::u16string folder = path.substr(0, at);
    if (!IsRootPart(folder) && !files.DirectoryExists(folder)) files.CreateFolder(folder);
  }
}

bool WriteFileWhole(platform::FileSystem& files, platform::Clock& clock, const std::u16string& path,
                    const std::string& bytes, std::uint32_t& error) {
  // The move would put the file inside a folder of that name, or replace a
  // link that someone may expect to be written through: both are refused.
  if (auto attributes = files.GetAttributes(path)) {
    if ((*attributes & platform::kAttrReparsePoint) != 0) {
      error = kErrorStoppedOnSymlink;
      return false;
    }
    if ((*attributes & platform::kAttrDirectory) != 0) {
      error = kErrorAccessDenied;
      return false;
    }
  }
  // Beside the target, so the move is a rename on the same volume; created
  // only where no entry of that name exists, so a link planted under the
  // name on a shared folder is never written through. Collectors skip it
  // by its ending.
  std::u16string temporary;
  const std::uint32_t tick = clock.TickCount();
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary = path + u"." + Digits(tick + attempt, 10) + u".tmp";
    if (files.WriteNewFile(temporary, bytes, error)) break;
    temporary.clear();
    if (error != kErrorFileExists) return false;
  }
  if (temporary.empty()) return false;
  if (files.MoveReplacing(temporary, path, error)) return true;
  const std::uint32_t moveError = error;
  files.RemoveFile(temporary);
  error = moveError;
  return false;
}

}  // namespace support
