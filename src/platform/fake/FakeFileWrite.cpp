#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidName = 123;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

class FakeWritableFile final : public WritableFile {
 public:
  FakeWritableFile(FakeFileSystem::Node& node, WriteMode mode, std::function<EntryFacts()> facts)
      : node_(node), mode_(mode), facts_(std::move(facts)) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    error = 0;
    return facts_();
  }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    if (mode_ == WriteMode::Replace) node_.content.clear();
    node_.content += bytes;
    node_.data.size = node_.content.size();
    error = 0;
    return true;
  }

 private:
  FakeFileSystem::Node& node_;
  WriteMode mode_;
  std::function<EntryFacts()> facts_;
};

}  // namespace

std::u16string FakeFileSystem::FinalPathOf(const Node& node) {
  std::u16string path;
  const Node* top = &node;
  for (const Node* n = &node; n != nullptr; n = n->parent) {
    path = n->data.name + (path.empty() ? u"" : u"\\" + path);
    top = n;
  }
  // A drive is "C:"; anything else at the top is a server of a UNC path.
  const bool drive = !top->data.name.empty() && top->data.name.back() == u':';
  return (drive ? u"\\\\?\\" : u"\\\\?\\UNC\\") + path;
}

EntryFacts FakeFileSystem::FactsOf(const Node& node) {
  EntryFacts facts;
  facts.finalPath = FinalPathOf(node);
  facts.attributes = node.data.attributes;
  facts.links = static_cast<std::uint32_t>(node.links);
  return facts;
}

FakeFileSystem::Node& FakeFileSystem::AddFileLink(const std::u16string& path, const std::u16string& target) {
  Node* n = Walk(path, true, false);
  n->children.clear();
  n->linkTarget = target;
  n->data.attributes = kAttrArchive | kAttrReparsePoint;
  return *n;
}

FakeFileSystem::Node& FakeFileSystem::AddSeamlessLink(const std::u16string& path, const std::u16string& target) {
  Node* n = Walk(path, true, false);
  n->children.clear();
  n->linkTarget = target;
  n->seamless = true;
  n->data.attributes = kAttrDirectory;
  return *n;
}

std::optional<std::u16string> FakeFileSystem::FullPathName(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  const bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool absolute = unc || (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2]));
  const std::u16string whole = absolute ? path : currentDirectory + u"\\" + path;
  std::vector<std::u16string> parts;
  for (auto& part : SplitPath(whole)) {
    // Windows drops trailing dots and blanks of every part.
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ') && part != u"." && part != u"..") {
      part.pop_back();
    }
    if (part == u".") continue;
    if (part == u"..") {
      if (parts.size() > (unc ? 2u : 1u)) parts.pop_back();
      continue;
    }
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  std::u16string out = unc ? u"\\\\" : u"";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? u"\\" : u"") + parts[i];
  if (parts.size() == 1 && !unc) out += u"\\";
  if (IsSeparator(path.back()) && out.back() != u'\\') out += u"\\";
  return out;
}

std::optional<EntryFacts> FakeFileSystem::InspectEntry(const std::u16string& path, std::uint32_t& error) {
  Node* n = Walk(path, false, false);
  if (n == nullptr) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  error = 0;
  return FactsOf(*n);
}

std::unique_ptr<WritableFile> FakeFileSystem::OpenForWriting(const std::u16string& path, WriteMode mode,
                                                             std::uint32_t& error) {
  if (auto broken = writeErrors.find(FoldUpper(path)); broken != writeErrors.end()) {
    error = broken->second;
    return nullptr;
  }
  auto cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos || cut + 1 == path.size()) {
    error = kErrorInvalidName;
    return nullptr;
  }
  Node* parent = Walk(path.substr(0, cut), false, true);
  if (parent == nullptr || (parent->data.attributes & kAttrDirectory) == 0) {
    error = kErrorPathNotFound;
    return nullptr;
  }
  // The last part is not followed: a link is opened as itself.
  Node* file = Walk(path, false, false);
  if (file != nullptr && (file->data.attributes & (kAttrDirectory | kAttrReadOnly)) != 0 &&
      file->linkTarget.empty()) {
    error = kErrorAccessDenied;
    return nullptr;
  }
  if (file == nullptr) {
    auto fresh = std::make_unique<Node>();
    fresh->data.name = path.substr(cut + 1);
    fresh->data.attributes = kAttrArchive;
    fresh->parent = parent;
    file = parent->children.emplace(FoldUpper(fresh->data.name), std::move(fresh)).first->second.get();
  }
  error = 0;
  Node* opened = file;
  return std::make_unique<FakeWritableFile>(*file, mode, [opened] { return FactsOf(*opened); });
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
