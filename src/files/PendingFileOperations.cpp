#include "files/PendingFileOperations.h"

#include "files/FolderSet.h"
#include "platform/Platform.h"

namespace {

constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::u16string WithoutNtPrefix(const std::u16string& path) {
  for (const char16_t* unc : {u"\\??\\UNC\\", u"\\\\?\\UNC\\"}) {
    if (StartsWith(path, unc)) return u"\\\\" + path.substr(std::u16string(unc).size());
  }
  for (const char16_t* prefix : {u"\\??\\", u"\\\\?\\"}) {
    if (StartsWith(path, prefix)) return path.substr(std::u16string(prefix).size());
  }
  return path;
}

std::vector<PendingFileOperation> ParsePendingFileOperations(const std::vector<std::uint8_t>& data) {
  // The texts as stored; an odd last byte is not part of any.
  std::vector<std::u16string> texts(1);
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) {
      texts.emplace_back();
    } else {
      texts.back().push_back(c);
    }
  }
  // Empty texts are targets here (a deletion), so the list is read in pairs
  // and ends only at an empty source, never at the first empty text.
  std::vector<PendingFileOperation> operations;
  for (size_t i = 0; i < texts.size() && !texts[i].empty(); i += 2) {
    PendingFileOperation operation{WithoutNtPrefix(texts[i]), std::nullopt};
    std::u16string target = i + 1 < texts.size() ? texts[i + 1] : std::u16string();
    if (!target.empty() && target.front() == u'!') target.erase(0, 1);
    if (!target.empty()) operation.newPath = WithoutNtPrefix(target);
    operations.push_back(std::move(operation));
  }
  return operations;
}

PendingFileOperations ReadPendingFileOperations() {
  PendingFileOperations pending;
  std::uint32_t error = 0;
  auto key = platform::Reg().OpenKey(platform::kHkeyLocalMachine, kSessionManager, platform::kKeyQueryValue, &error);
  if (!key) {
    if (error != kErrorFileNotFound) pending.error = error;
    return pending;
  }
  for (const char16_t* name : {u"PendingFileRenameOperations", u"PendingFileRenameOperations2"}) {
    const auto value = key->Query(name);
    // Windows reads only a list of texts here; a value of another type
    // names nothing it would do.
    if (!value || value->type != kRegMultiSz) continue;
    for (PendingFileOperation& operation : ParsePendingFileOperations(value->data)) {
      pending.operations.push_back(std::move(operation));
    }
  }
  return pending;
}

std::vector<PendingFileOperation> PendingIn(const std::vector<PendingFileOperation>& operations,
                                            const std::vector<std::u16string>& folders) {
  std::vector<PendingFileOperation> found;
  if (folders.empty()) return found;
  const FolderSet set(folders);
  auto touches = [&set](const std::u16string& path) { return set.Holds(path) || set.Lists(path); };
  for (const PendingFileOperation& operation : operations) {
    if (touches(operation.path) || (operation.newPath && touches(*operation.newPath))) found.push_back(operation);
  }
  return found;
}
