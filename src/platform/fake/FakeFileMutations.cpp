// The fake file system's mutations follow Windows where the deletion code
// can tell the difference: read-only files, open files, non-empty folders,
// links removed as links.
#include <functional>
#include <set>

#include "platform/fake/FakeWindows.h"

namespace platform::fake {
namespace {

// What the shell answers for a source that does not exist.
constexpr int kShellFileNotFound = 2;
// What the fake shell answers when something in the tree would not go.
constexpr int kShellAccessDenied = 5;

bool IsDirectory(const FakeFileSystem::Node& n) { return (n.data.attributes & kAttrDirectory) != 0; }
bool IsLink(const FakeFileSystem::Node& n) { return !n.linkTarget.empty(); }

bool HoldsLockedFile(const FakeFileSystem::Node& n) {
  if (n.locked) return true;
  if (IsLink(n)) return false;
  for (const auto& [key, child] : n.children) {
    if (HoldsLockedFile(*child)) return true;
  }
  return false;
}

std::u16string ParentOf(const std::u16string& path, std::u16string& name) {
  std::u16string trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == u'\\' || trimmed.back() == u'/')) trimmed.pop_back();
  auto cut = trimmed.find_last_of(u"\\/");
  if (cut == std::u16string::npos) {
    name = trimmed;
    return {};
  }
  name = trimmed.substr(cut + 1);
  return trimmed.substr(0, cut);
}

}  // namespace

bool FakeFileSystem::Log(const std::u16string& operation, const std::u16string& path, bool succeeded,
                         std::uint32_t value) {
  calls.push_back(Call{operation, path, succeeded, value});
  return succeeded;
}

std::vector<std::u16string> FakeFileSystem::PathsOf(const std::u16string& operation) const {
  std::vector<std::u16string> paths;
  for (const auto& c : calls) {
    if (c.operation == operation) paths.push_back(c.path);
  }
  return paths;
}

std::optional<std::uint32_t> FakeFileSystem::GetAttributes(const std::u16string& path) {
  Node* n = Walk(path, false, false);
  if (n == nullptr) return std::nullopt;
  return n->data.attributes;
}

bool FakeFileSystem::SetAttributes(const std::u16string& path, std::uint32_t attributes) {
  Node* n = Walk(path, false, false);
  if (n == nullptr || n->deletePending) return Log(u"SetAttributes", path, false, attributes);
  // The directory and reparse bits belong to the entry, not to the caller;
  // "normal" alone is what a file with no other attribute reports.
  constexpr std::uint32_t kFixed = kAttrDirectory | kAttrReparsePoint;
  std::uint32_t value = (n->data.attributes & kFixed) | (attributes & ~(kFixed | kAttrNormal));
  n->data.attributes = value != 0 ? value : kAttrNormal;
  return Log(u"SetAttributes", path, true, attributes);
}

bool FakeFileSystem::RemoveFile(const std::u16string& path) {
  Node* n = Walk(path, false, false);
  bool ok =
      n != nullptr && !IsDirectory(*n) && (n->data.attributes & kAttrReadOnly) == 0 && !n->locked && !n->deletePending;
  if (ok) {
    if (n->lingerChecks != 0) {
      n->deletePending = true;
    } else {
      Erase(n);
    }
  }
  return Log(u"RemoveFile", path, ok);
}

bool FakeFileSystem::RemoveEmptyDirectory(const std::u16string& path) {
  Node* n = Walk(path, false, false);
  bool ok =
      n != nullptr && IsDirectory(*n) && n->parent != nullptr && !n->locked && (IsLink(*n) || n->children.empty());
  if (ok) Erase(n);
  return Log(u"RemoveEmptyDirectory", path, ok);
}

bool FakeFileSystem::Rename(const std::u16string& from, const std::u16string& to) {
  Node* n = Walk(from, false, false);
  std::u16string newName;
  std::u16string toParentPath = ParentOf(to, newName);
  Node* toParent = toParentPath.empty() ? nullptr : Walk(toParentPath, false, true);
  Node* existing = Walk(to, false, false);
  bool ok = n != nullptr && n->parent != nullptr && toParent != nullptr && IsDirectory(*toParent) && !newName.empty() &&
            (existing == nullptr || existing == n) && !HoldsLockedFile(*n);
  // A folder cannot move below itself.
  for (Node* up = toParent; ok && up != nullptr; up = up->parent) {
    if (up == n) ok = false;
  }
  if (ok) {
    auto& oldLevel = n->parent->children;
    auto it = oldLevel.find(FoldUpper(n->data.name));
    std::unique_ptr<Node> moving = std::move(it->second);
    oldLevel.erase(it);
    moving->data.name = newName;
    moving->parent = toParent;
    toParent->children[FoldUpper(newName)] = std::move(moving);
  }
  return Log(u"Rename", from, ok);
}

bool FakeFileSystem::OpensForDelete(const std::u16string& path) {
  ++opens[FoldUpper(path)];
  Node* n = Walk(path, false, false);
  return n != nullptr && !n->locked && !n->deletePending;
}

ShellOperationResult FakeFileSystem::ShellDelete(const std::u16string& path, std::uint16_t flags) {
  Log(u"ShellDelete", path, true, flags);
  if (shellAnswer) return *shellAnswer;
  Node* top = Walk(path, false, false);
  if (top == nullptr) return ShellOperationResult{kShellFileNotFound, false};

  // Every path below `path`, deepest first, entering links as an old shell
  // would (each target once, so a link to an ancestor cannot loop).
  std::vector<std::u16string> order;
  std::set<const Node*> visited;
  std::function<void(const std::u16string&, Node*)> gather = [&](const std::u16string& at, Node* node) {
    Node* inside = IsLink(*node) ? Walk(node->linkTarget, false, true) : node;
    if (inside != nullptr && visited.insert(inside).second) {
      for (const auto& [key, child] : inside->children) gather(at + u"\\" + child->data.name, child.get());
    }
    order.push_back(at);
  };
  std::u16string topPath = path;
  while (topPath.size() > 1 && (topPath.back() == u'\\' || topPath.back() == u'/')) topPath.pop_back();
  gather(topPath, top);

  bool failed = false;
  for (const auto& p : order) {
    Node* n = Walk(p, false, false);
    if (n == nullptr) continue;  // already gone with an ancestor reached through a link
    if (n->locked || (IsDirectory(*n) && !IsLink(*n) && !n->children.empty()) || n->parent == nullptr) {
      failed = true;
      continue;
    }
    Erase(n);
  }
  return ShellOperationResult{failed ? kShellAccessDenied : 0, false};
}

}  // namespace platform::fake
