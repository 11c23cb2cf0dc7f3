#include "platform/fake/FakeWindows.h"

namespace platform::fake {

namespace {
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorAlreadyExists = 183;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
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
  facts.reparseTag = node.reparseTag;
  return facts;
}

FakeFileSystem::Node& FakeFileSystem::AddFileLink(const std::u16string& path, const std::u16string& target) {
  Node* n = Walk(path, true, false);
  n->children.clear();
  n->linkTarget = target;
  n->data.attributes = kAttrArchive | kAttrReparsePoint;
  n->reparseTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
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

// A file opened from a held folder: it stays the same node whatever
// happens to the names on its path.
class FakeFileSystem::HeldFile final : public WritableFile {
 public:
  HeldFile(FakeFileSystem& fs, Node& node, WriteMode mode, bool created)
      : fs_(fs), node_(&node), mode_(mode), created_(created) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    if (node_ == nullptr) {
      error = kErrorFileNotFound;
      return std::nullopt;
    }
    error = 0;
    return FactsOf(*node_);
  }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    if (node_ == nullptr) {
      error = kErrorFileNotFound;
      return false;
    }
    if (mode_ == WriteMode::Replace) node_->content.clear();
    node_->content += bytes;
    node_->data.size = node_->content.size();
    error = 0;
    return true;
  }
  bool Created() const override { return created_; }
  bool MoveOver(const std::u16string& name, std::uint32_t& error) override {
    Node* folder = node_ == nullptr ? nullptr : node_->parent;
    const std::u16string from = node_ == nullptr ? std::u16string() : WithoutLongPrefix(FinalPathOf(*node_));
    if (folder == nullptr || name.find_first_of(u"\\/") != std::u16string::npos) {
      error = kErrorAccessDenied;
      return fs_.Log(u"MoveOver", from, false);
    }
    auto& children = folder->children;
    if (auto there = children.find(FoldUpper(name)); there != children.end() && there->second.get() != node_) {
      // A link is replaced as a name; a folder or a held file is not replaced.
      const Node& existing = *there->second;
      const bool link = !existing.linkTarget.empty();
      if ((!link && (existing.data.attributes & (kAttrDirectory | kAttrReadOnly)) != 0) || existing.locked) {
        error = kErrorAccessDenied;
        return fs_.Log(u"MoveOver", from, false);
      }
      children.erase(there);
    }
    auto self = children.find(FoldUpper(node_->data.name));
    std::unique_ptr<Node> moving = std::move(self->second);
    children.erase(self);
    moving->data.name = name;
    children.emplace(FoldUpper(name), std::move(moving));
    error = 0;
    return fs_.Log(u"MoveOver", from, true);
  }
  bool Discard(std::uint32_t& error) override {
    if (node_ == nullptr || node_->parent == nullptr) {
      error = kErrorFileNotFound;
      return false;
    }
    fs_.Erase(node_);
    node_ = nullptr;
    error = 0;
    return true;
  }

 private:
  FakeFileSystem& fs_;
  Node* node_;  // null once discarded
  WriteMode mode_;
  bool created_;
};

// A folder held open: what is opened from it is looked up among its own
// children, never by its path again.
class FakeFileSystem::HeldFolder final : public OpenFolder {
 public:
  HeldFolder(FakeFileSystem& fs, Node& node) : fs_(fs), node_(node), path_(WithoutLongPrefix(FinalPathOf(node))) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    error = 0;
    return FactsOf(node_);
  }
  std::optional<EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) override {
    Node* entry = Child(name, error);
    if (entry == nullptr) return std::nullopt;
    return FactsOf(*entry);
  }
  std::unique_ptr<OpenFolder> OpenSubfolder(const std::u16string& name, bool create, std::uint32_t& error) override {
    BeforeStep();
    Node* entry = Child(name, error);
    if (entry == nullptr && create && error == kErrorFileNotFound && node_.children.count(FoldUpper(name)) == 0) {
      auto fresh = std::make_unique<Node>();
      fresh->data.name = name;
      fresh->data.attributes = kAttrDirectory;
      fresh->parent = &node_;
      entry = node_.children.emplace(FoldUpper(name), std::move(fresh)).first->second.get();
      error = 0;
    }
    if (entry == nullptr) return nullptr;
    return std::make_unique<HeldFolder>(fs_, *entry);
  }
  std::unique_ptr<WritableFile> OpenFile(const std::u16string& name, FileOpening how, WriteMode mode,
                                         std::uint32_t& error) override {
    BeforeStep();
    if (auto broken = fs_.writeErrors.find(FoldUpper(path_ + u"\\" + name)); broken != fs_.writeErrors.end()) {
      error = broken->second;
      return nullptr;
    }
    if (node_.children.count(FoldUpper(name)) != 0) {
      // Any entry takes the name, a link (even a dangling one) included.
      if (how == FileOpening::NewOnly) {
        error = kErrorAlreadyExists;
        return nullptr;
      }
      Node* file = Child(name, error);
      if (file == nullptr) return nullptr;
      if (file->linkTarget.empty() && (file->data.attributes & (kAttrDirectory | kAttrReadOnly)) != 0) {
        error = kErrorAccessDenied;
        return nullptr;
      }
      error = 0;
      return std::make_unique<HeldFile>(fs_, *file, mode, false);
    }
    auto fresh = std::make_unique<Node>();
    fresh->data.name = name;
    fresh->data.attributes = kAttrArchive;
    fresh->parent = &node_;
    Node* file = node_.children.emplace(FoldUpper(name), std::move(fresh)).first->second.get();
    error = 0;
    return std::make_unique<HeldFile>(fs_, *file, mode, true);
  }

 private:
  void BeforeStep() {
    if (fs_.onFolderOpened) fs_.onFolderOpened(path_);
  }
  // The entry `name` as opening it without following a link gives it: a
  // link as itself, except one that Windows code cannot see as a link.
  Node* Child(const std::u16string& name, std::uint32_t& error) {
    auto it = node_.children.find(FoldUpper(name));
    Node* entry = it == node_.children.end() ? nullptr : it->second.get();
    if (entry != nullptr && entry->seamless) entry = fs_.Walk(entry->linkTarget, false, true);
    error = entry == nullptr ? kErrorFileNotFound : 0;
    return entry;
  }

  FakeFileSystem& fs_;
  Node& node_;
  std::u16string path_;
};

namespace {

EntrySecurity DefaultSecurity() {
  using Kind = AccessRule::Kind;
  EntrySecurity security;
  security.owner = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  security.rules = {
      {Kind::Allow, u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", 0x1F01FF, false},
      {Kind::Allow, u"S-1-5-18", 0x1301BF, false},
      {Kind::Allow, u"S-1-5-32-544", 0x1301BF, false},
      {Kind::Allow, u"S-1-5-32-545", 0x1200A9, false},
      {Kind::Allow, u"S-1-3-0", 0x10000000, true},
  };
  return security;
}

class FakeHeldProgram final : public HeldProgram {
 public:
  FakeHeldProgram(FakeFileSystem& files, FakeFileSystem::Node& node, EntryFacts facts)
      : files_(files), node_(node), facts_(std::move(facts)) {
    ++files_.heldPrograms;
  }
  ~FakeHeldProgram() override { --files_.heldPrograms; }
  FakeHeldProgram(const FakeHeldProgram&) = delete;
  FakeHeldProgram& operator=(const FakeHeldProgram&) = delete;
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    error = 0;
    return facts_;
  }
  std::optional<EntrySecurity> Security(std::uint32_t& error) override {
    error = 0;
    return node_.security ? *node_.security : DefaultSecurity();
  }

 private:
  FakeFileSystem& files_;
  FakeFileSystem::Node& node_;
  EntryFacts facts_;
};

}  // namespace

std::unique_ptr<HeldProgram> FakeFileSystem::HoldProgram(const std::u16string& path, std::uint32_t& error) {
  Node* node = Walk(path, false, true);
  if (node == nullptr || (node->data.attributes & kAttrDirectory) != 0 || node->holdError != 0) {
    error = node == nullptr ? kErrorFileNotFound : node->holdError != 0 ? node->holdError : kErrorAccessDenied;
    return nullptr;
  }
  error = 0;
  return std::make_unique<FakeHeldProgram>(*this, *node, FactsOf(*node));
}

std::optional<EntrySecurity> FakeFileSystem::ReadSecurity(const std::u16string& path, std::uint32_t& error) {
  Node* node = Walk(path, false, false);
  if (node == nullptr || node->securityError != 0) {
    error = node == nullptr ? kErrorFileNotFound : node->securityError;
    return std::nullopt;
  }
  error = 0;
  return node->security ? *node->security : DefaultSecurity();
}

std::unique_ptr<OpenFolder> FakeFileSystem::OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) {
  Node* node = Walk(root, false, true);
  if (node == nullptr || (node->data.attributes & kAttrDirectory) == 0) {
    error = kErrorPathNotFound;
    return nullptr;
  }
  error = 0;
  return std::make_unique<HeldFolder>(*this, *node);
}

}  // namespace platform::fake
