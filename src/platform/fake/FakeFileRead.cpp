#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
}  // namespace

FakeFileSystem::Node& FakeFileSystem::AddFileWithContent(const std::u16string& path, const std::string& bytes) {
  Node& n = AddFile(path, bytes.size());
  n.content = bytes;
  return n;
}

std::optional<std::string> FakeFileSystem::ReadWholeFile(const std::u16string& path, std::uint32_t& error) {
  auto broken = readErrors.find(FoldUpper(path));
  if (broken != readErrors.end()) {
    error = broken->second;
    return std::nullopt;
  }
  Node* n = Find(path);
  if (n == nullptr) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  if ((n->data.attributes & kAttrDirectory) != 0) {
    error = kErrorAccessDenied;  // what CreateFileW says for a folder
    return std::nullopt;
  }
  error = 0;
  return n->content;
}

std::optional<std::string> FakeFileSystem::ReadFileHead(const std::u16string& path, std::uint32_t count,
                                                        std::uint32_t& error) {
  ++headReads;
  ++opens[FoldUpper(path)];
  auto broken = readErrors.find(FoldUpper(path));
  if (broken != readErrors.end()) {
    error = broken->second;
    return std::nullopt;
  }
  Node* n = Find(path);
  if (n == nullptr) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  // A folder, or a link opened as itself: no file content to read.
  if ((n->data.attributes & (kAttrDirectory | kAttrReparsePoint)) != 0 || !n->linkTarget.empty()) {
    error = kErrorAccessDenied;
    return std::nullopt;
  }
  error = 0;
  return n->content.substr(0, count);
}

}  // namespace platform::fake
