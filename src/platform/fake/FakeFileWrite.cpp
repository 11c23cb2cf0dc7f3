#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorFileExists = 80;
}  // namespace

bool FakeFileSystem::WriteWholeFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  auto broken = writeErrors.find(FoldUpper(path));
  if (broken != writeErrors.end()) {
    error = broken->second;
    return false;
  }
  auto cut = path.find_last_of(u"\\/");
  Node* parent = cut == std::u16string::npos ? nullptr : Find(path.substr(0, cut));
  if (parent == nullptr || (parent->data.attributes & kAttrDirectory) == 0) {
    error = kErrorPathNotFound;
    return false;
  }
  Node* existing = Find(path);
  if (existing != nullptr &&
      (existing->data.attributes & (kAttrDirectory | kAttrReadOnly)) != 0) {
    error = kErrorAccessDenied;
    return false;
  }
  AddFileWithContent(path, bytes);
  error = 0;
  return true;
}

}  // namespace platform::fake

namespace platform::fake {

bool FakeFileSystem::AppendToFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  Node* existing = Find(path);
  std::string content = existing != nullptr ? existing->content : std::string();
  return WriteWholeFile(path, content + bytes, error);
}

bool FakeFileSystem::WriteNewFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  if (Find(path) != nullptr) {
    error = kErrorFileExists;
    return false;
  }
  return WriteWholeFile(path, bytes, error);
}

bool FakeFileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to, std::uint32_t& error) {
  Node* moving = Find(from);
  Node* existing = Find(to);
  if (moving == nullptr || (moving->data.attributes & kAttrDirectory) != 0) {
    error = moving == nullptr ? kErrorFileNotFound : kErrorAccessDenied;
    return false;
  }
  if (existing != nullptr && existing != moving) {
    // A link is replaced as a name; a folder or a held file is not replaced.
    const bool link = !existing->linkTarget.empty();
    if ((!link && (existing->data.attributes & (kAttrDirectory | kAttrReadOnly)) != 0) || existing->locked) {
      error = kErrorAccessDenied;
      return false;
    }
    existing->parent->children.erase(FoldUpper(existing->data.name));
  }
  if (!Rename(from, to)) {
    error = kErrorAccessDenied;
    return false;
  }
  error = 0;
  return true;
}

bool FakeFileSystem::CreateFolder(const std::u16string& path) {
  if (Node* existing = Find(path)) return (existing->data.attributes & kAttrDirectory) != 0;
  auto cut = path.find_last_of(u"\\/");
  Node* parent = cut == std::u16string::npos ? nullptr : Find(path.substr(0, cut));
  if (parent == nullptr || (parent->data.attributes & kAttrDirectory) == 0) return false;
  AddDirectory(path);
  return true;
}

}  // namespace platform::fake
