#include "support/SafeFile.h"

#include "support/Strings.h"

namespace support {

namespace {

using platform::WithoutLongPrefix;

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorInvalidName = 123;

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// Where the part that names the volume ends: after "C:" or after
// "\\server\share". npos when the path has neither form.
size_t RootLength(const std::u16string& path) {
  if (path.size() >= 2 && path[1] == u':') return 2;
  if (!StartsWith(path, u"\\\\")) return std::u16string::npos;
  size_t server = path.find(u'\\', 2);
  if (server == std::u16string::npos || server == 2) return std::u16string::npos;
  size_t share = path.find(u'\\', server + 1);
  if (share == server + 1) return std::u16string::npos;
  return share == std::u16string::npos ? path.size() : share;
}

bool SamePath(const std::u16string& a, const std::u16string& b) {
  auto trim = [](std::u16string p) {
    while (p.size() > 3 && p.back() == u'\\') p.pop_back();
    return p;
  };
  return UpperCase(trim(WithoutLongPrefix(a))) == UpperCase(trim(WithoutLongPrefix(b)));
}

// "A000000C": a reparse tag as Windows' documentation writes it.
std::u16string HexTag(std::uint32_t tag) {
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, tag >>= 4) text[i] = u"0123456789ABCDEF"[tag & 0xF];
  return text;
}

// Why an opened entry may not be used as `path`; empty when it may.
std::u16string Judge(const platform::EntryFacts& facts, const std::u16string& path, bool folder) {
  const std::u16string what = folder ? u"a pasta " + path : u"o arquivo";
  // Only a name surrogate leads elsewhere; a deduplicated file or a cloud
  // placeholder is written as the file it is.
  if (platform::RedirectsPath(facts.attributes, facts.reparseTag)) {
    return what + u" \u00E9 um link" + (facts.reparseTag == 0 ? u"" : u" (marca 0x" + HexTag(facts.reparseTag) + u")");
  }
  if (!SamePath(facts.finalPath, path)) return what + u" leva a " + WithoutLongPrefix(facts.finalPath);
  if (folder && (facts.attributes & platform::kAttrDirectory) == 0) return path + u" n\u00E3o \u00E9 uma pasta";
  if (!folder && facts.links != 1) {
    return u"o arquivo tem " + Digits(facts.links, 0) + u" nomes (link f\u00EDsico)";
  }
  return {};
}

}  // namespace

std::u16string TargetPath::Folder() const {
  std::u16string path = root;
  for (const auto& folder : folders) path += folder + u"\\";
  if (path.size() > 3 || StartsWith(path, u"\\\\")) path.pop_back();
  return path;
}

std::optional<TargetPath> SplitTarget(platform::FileSystem& files, const std::u16string& path) {
  auto full = files.FullPathName(path);
  const std::u16string whole = full ? WithoutLongPrefix(*full) : std::u16string();
  const size_t root = RootLength(whole);
  if (root == std::u16string::npos || root >= whole.size() || whole.back() == u'\\') return std::nullopt;
  TargetPath target;
  target.root = whole.substr(0, root) + u"\\";
  for (size_t at = root + 1;;) {
    const size_t end = whole.find(u'\\', at);
    if (end == std::u16string::npos) {
      target.name = whole.substr(at);
      break;
    }
    if (end > at) target.folders.push_back(whole.substr(at, end - at));
    at = end + 1;
  }
  return target;
}

std::unique_ptr<platform::OpenFolder> OpenFolderSafely(platform::FileSystem& files, const TargetPath& target,
                                                       bool createFolders, SafeOpenFailure& failure) {
  failure = {};
  auto folder = files.OpenVolumeRoot(target.root, failure.error);
  std::u16string path = target.root.substr(0, target.root.size() - 1);
  for (const auto& name : target.folders) {
    if (!folder) return nullptr;
    path += u"\\" + name;
    folder = folder->OpenSubfolder(name, createFolders, failure.error);
    if (!folder) {
      // A missing folder on the way reads as Windows says it for a path.
      if (failure.error == kErrorFileNotFound) failure.error = kErrorPathNotFound;
      return nullptr;
    }
    auto facts = folder->Facts(failure.error);
    if (!facts) return nullptr;
    failure.refusal = Judge(*facts, path, true);
    if (!failure.refusal.empty()) return nullptr;
  }
  if (folder) failure.error = 0;
  return folder;
}

std::unique_ptr<platform::WritableFile> OpenFileIn(platform::OpenFolder& folder, const TargetPath& target,
                                                   platform::FileOpening how, platform::WriteMode mode,
                                                   SafeOpenFailure& failure) {
  failure = {};
  auto file = folder.OpenFile(target.name, how, mode, failure.error);
  if (!file) return nullptr;
  auto facts = file->Facts(failure.error);
  if (facts) failure.refusal = Judge(*facts, target.Folder() + u"\\" + target.name, false);
  if (facts && failure.refusal.empty()) {
    failure.error = 0;
    return file;
  }
  // Made by us and refused: gone again, through the handle that made it,
  // so nothing stays wherever the folder was moved to meanwhile.
  std::uint32_t ignored = 0;
  if (file->Created()) file->Discard(ignored);
  return nullptr;
}

bool MayReplace(platform::OpenFolder& folder, const TargetPath& target, SafeOpenFailure& failure) {
  failure = {};
  std::uint32_t error = 0;
  auto facts = folder.InspectEntry(target.name, error);
  if (!facts) return true;  // nothing there to judge; the move itself says the rest
  failure.refusal = Judge(*facts, target.Folder() + u"\\" + target.name, false);
  return failure.refusal.empty();
}

std::unique_ptr<platform::WritableFile> OpenFileSafely(platform::FileSystem& files, const std::u16string& path,
                                                       platform::WriteMode mode, bool createFolders,
                                                       SafeOpenFailure& failure) {
  failure = {};
  auto target = SplitTarget(files, path);
  if (!target) {
    failure.error = kErrorInvalidName;
    return nullptr;
  }
  auto folder = OpenFolderSafely(files, *target, createFolders, failure);
  if (!folder) return nullptr;
  return OpenFileIn(*folder, *target, platform::FileOpening::ExistingOrNew, mode, failure);
}

}  // namespace support
