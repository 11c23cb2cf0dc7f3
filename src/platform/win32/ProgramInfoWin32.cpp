#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

#include <shellapi.h>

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

std::optional<std::u16string> OwnFileVersion() {
  // Read from the exe's own version resource, so that what --version says
  // and what Explorer's properties say can never disagree.
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::nullopt;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.data(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || info == nullptr ||
      infoSize < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return Digits(HIWORD(info->dwFileVersionMS), 0) + u"." + Digits(LOWORD(info->dwFileVersionMS), 0) + u"." +
         Digits(HIWORD(info->dwFileVersionLS), 0) + u"." + Digits(LOWORD(info->dwFileVersionLS), 0);
}

}  // namespace platform::win32
