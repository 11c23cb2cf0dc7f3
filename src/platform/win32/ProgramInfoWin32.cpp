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

}  // namespace

std::optional<std::u16string> OwnFileVersion() {
  // Read from the exe's own version resource, so that what --version says
  // and what Explorer's properties say can never disagree.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* block = loaded != nullptr ? LockResource(loaded) : nullptr;
  auto info = FixedFileInfo(static_cast<const unsigned char*>(block), SizeofResource(nullptr, found));
  if (!info) return std::nullopt;
  return Digits(HIWORD(info->dwFileVersionMS), 0) + u"." + Digits(LOWORD(info->dwFileVersionMS), 0) + u"." +
         Digits(HIWORD(info->dwFileVersionLS), 0) + u"." + Digits(LOWORD(info->dwFileVersionLS), 0);
}

}  // namespace platform::win32
