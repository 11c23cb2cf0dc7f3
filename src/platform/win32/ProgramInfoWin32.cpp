#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

#include <shellapi.h>

#include <cstring>
#include <vector>

namespace platform::win32 {

std::vector<std::u16string> CommandLineArguments() {
  std::vector<std::u16string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  return args;
}

namespace {

// The fixed part of a version resource: a VS_VERSIONINFO block is a header of
// three WORDs, the key "VS_VERSION_INFO" and padding to a 32-bit boundary,
// then the VS_FIXEDFILEINFO. Read here with kernel32 alone: version.dll is
// not one of the DLLs Windows always takes from System32, so importing it
// would let a copy planted beside the exe run with our rights.
std::optional<VS_FIXEDFILEINFO> FixedFileInfo(const unsigned char* block, size_t size) {
  constexpr size_t kHeader = 3 * sizeof(WORD);
  if (block == nullptr || size < kHeader) return std::nullopt;
  WORD length = 0, valueLength = 0;
  std::memcpy(&length, block, sizeof length);
  std::memcpy(&valueLength, block + sizeof(WORD), sizeof valueLength);
  if (length > size) return std::nullopt;
  size_t at = kHeader;
  for (;;) {  // the key, up to and with its closing NUL
    if (at + sizeof(WCHAR) > length) return std::nullopt;
    WCHAR c = 0;
    std::memcpy(&c, block + at, sizeof c);
    at += sizeof c;
    if (c == 0) break;
  }
  at = (at + 3) & ~static_cast<size_t>(3);
  if (valueLength < sizeof(VS_FIXEDFILEINFO) || at + sizeof(VS_FIXEDFILEINFO) > length) return std::nullopt;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, block + at, sizeof info);
  if (info.dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  return info;
}

// One node of a version resource: a length, a value length, a type, a
// NUL-ended key, then (each from a 32-bit boundary) its value and children.
struct VersionNode {
  const unsigned char* at = nullptr;
  size_t length = 0;
  std::u16string key;
  size_t value = 0;        // offset of the value
  size_t valueLength = 0;  // as stored: WCHARs for a text value
  size_t children = 0;     // offset of the first child
};

std::optional<VersionNode> ReadVersionNode(const unsigned char* at, size_t room) {
  constexpr size_t kHeader = 3 * sizeof(WORD);
  if (room < kHeader) return std::nullopt;
  WORD length = 0, valueLength = 0, type = 0;
  std::memcpy(&length, at, sizeof length);
  std::memcpy(&valueLength, at + sizeof(WORD), sizeof valueLength);
  std::memcpy(&type, at + 2 * sizeof(WORD), sizeof type);
  if (length < kHeader || length > room) return std::nullopt;
  VersionNode node{at, length, {}, 0, valueLength, 0};
  size_t offset = kHeader;
  for (;;) {
    if (offset + sizeof(WCHAR) > length) return std::nullopt;
    char16_t c = 0;
    std::memcpy(&c, at + offset, sizeof c);
    offset += sizeof c;
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.value = (offset + 3) & ~static_cast<size_t>(3);
  const size_t valueBytes = type == 1 ? valueLength * sizeof(WCHAR) : valueLength;
  node.children = (node.value + valueBytes + 3) & ~static_cast<size_t>(3);
  if (node.value + valueBytes > length) return std::nullopt;
  return node;
}

// The children of a node, in order; a malformed one ends the list.
std::vector<VersionNode> VersionChildren(const VersionNode& parent) {
  std::vector<VersionNode> children;
  size_t offset = parent.children;
  while (offset < parent.length) {
    auto child = ReadVersionNode(parent.at + offset, parent.length - offset);
    if (!child) break;
    children.push_back(*child);
    offset = (offset + child->length + 3) & ~static_cast<size_t>(3);
  }
  return children;
}

// The text `name` of the resource's first string table ("FileVersion").
std::optional<std::u16string> VersionString(const unsigned char* block, size_t size, const std::u16string& name) {
  if (block == nullptr) return std::nullopt;
  auto root = ReadVersionNode(block, size);
  if (!root) return std::nullopt;
  for (const VersionNode& info : VersionChildren(*root)) {
    if (info.key != u"StringFileInfo") continue;
    for (const VersionNode& table : VersionChildren(info)) {
      for (const VersionNode& entry : VersionChildren(table)) {
        if (entry.key != name) continue;
        std::u16string text(entry.valueLength, u'\0');
        std::memcpy(text.data(), entry.at + entry.value, entry.valueLength * sizeof(char16_t));
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return text;
      }
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> OwnFileVersion() {
  // Read from the exe's own version resource, so that what --version says
  // and what Explorer's properties say can never disagree.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* block = loaded != nullptr ? LockResource(loaded) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const size_t size = SizeofResource(nullptr, found);
  // The whole text (1.1.0.23-g1a2b3c4), which the numbers alone cannot
  // say; the numbers for a resource without it.
  if (auto text = VersionString(bytes, size, u"FileVersion"); text && !text->empty()) return text;
  auto info = FixedFileInfo(bytes, size);
  if (!info) return std::nullopt;
  return Digits(HIWORD(info->dwFileVersionMS), 0) + u"." + Digits(LOWORD(info->dwFileVersionMS), 0) + u"." +
         Digits(HIWORD(info->dwFileVersionLS), 0) + u"." + Digits(LOWORD(info->dwFileVersionLS), 0);
}

}  // namespace platform::win32
