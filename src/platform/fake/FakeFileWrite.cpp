#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorPathNotFound = 3;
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

bool FakeFileSystem::CreateFolder(const std::u16string& path) {
  if (Node* existing = Find(path)) return (existing->data.attributes & kAttrDirectory) != 0;
  auto cut = path.find_last_of(u"\\/");
  Node* parent = cut == std::u16string::npos ? nullptr : Find(path.substr(0, cut));
  if (parent == nullptr || (parent->data.attributes & kAttrDirectory) == 0) return false;
  AddDirectory(path);
  return true;
}

}  // namespace platform::fake
