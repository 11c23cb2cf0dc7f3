#include "support/SafeFile.h"

#include "support/Strings.h"

namespace support {

namespace {

using platform::WithoutLongPrefix;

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

// Why an opened entry may not be used as `path`; empty when it may.
std::u16string Judge(const platform::EntryFacts& facts, const std::u16string& path, bool folder) {
  const std::u16string what = folder ? u"a pasta " + path : u"o arquivo";
  if ((facts.attributes & platform::kAttrReparsePoint) != 0) return what + u" \u00E9 um link";
  if (!SamePath(facts.finalPath, path)) return what + u" leva a " + WithoutLongPrefix(facts.finalPath);
  if (folder && (facts.attributes & platform::kAttrDirectory) == 0) return path + u" n\u00E3o \u00E9 uma pasta";
  if (!folder && facts.links != 1) {
    return u"o arquivo tem " + Digits(facts.links, 0) + u" nomes (link f\u00EDsico)";
  }
  return {};
}

}  // namespace

std::unique_ptr<platform::WritableFile> OpenFileSafely(platform::FileSystem& files, const std::u16string& path,
                                                       platform::WriteMode mode, bool createFolders,
                                                       SafeOpenFailure& failure) {
  failure = {};
  auto full = files.FullPathName(path);
  const std::u16string target = full ? WithoutLongPrefix(*full) : std::u16string();
  const size_t root = RootLength(target);
  if (root == std::u16string::npos || root >= target.size() || target.back() == u'\\') {
    failure.error = kErrorInvalidName;
    return nullptr;
  }

  // Each folder below the volume, outermost first.
  for (size_t at = target.find(u'\\', root + 1); at != std::u16string::npos; at = target.find(u'\\', at + 1)) {
    const std::u16string folder = target.substr(0, at);
    if (createFolders && !files.DirectoryExists(folder)) files.CreateFolder(folder);
    auto facts = files.InspectEntry(folder, failure.error);
    if (!facts) return nullptr;
    failure.refusal = Judge(*facts, folder, true);
    if (!failure.refusal.empty()) return nullptr;
  }

  auto file = files.OpenForWriting(target, mode, failure.error);
  if (!file) return nullptr;
  auto facts = file->Facts(failure.error);
  if (!facts) return nullptr;
  failure.refusal = Judge(*facts, target, false);
  if (!failure.refusal.empty()) return nullptr;
  failure.error = 0;
  return file;
}

}  // namespace support
