// Reading the first bytes of a file to tell what it holds, without leaving a
// trace on it: the file may be a database a server has open, and its times
// are what an administrator (and a backup program) judges it by.
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

std::optional<std::string> Win32FileSystem::ReadFileHead(const std::u16string& path, std::uint32_t count,
                                                         std::uint32_t& error) {
  // Sharing everything: a server that holds the database open for writing
  // goes on undisturbed. Write-attributes access only lets the handle keep
  // the last-access time; without it (not an administrator) the bytes are
  // read anyway. A link is opened as itself, so nothing is read through it.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  FileHandle file(
      CreateFileW(W(path), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kFlags, nullptr));
  const bool canKeepTimes = static_cast<bool>(file);
  if (!file) file = FileHandle(CreateFileW(W(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kFlags, nullptr));
  if (!file) {
    error = GetLastError();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION before{};
  if (!GetFileInformationByHandle(file.Get(), &before)) {
    error = GetLastError();
    return std::nullopt;
  }
  if (before.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = ERROR_ACCESS_DENIED;
    return std::nullopt;
  }
  if (canKeepTimes) {
    // 0xFFFFFFFF in both halves: operations through this handle leave the
    // last-access time as it is.
    FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
    SetFileTime(file.Get(), nullptr, &keep, nullptr);
  }
  std::string bytes(count, '\0');
  DWORD got = 0;
  const bool read = ReadFile(file.Get(), bytes.data(), count, &got, nullptr) != 0;
  error = read ? 0 : GetLastError();

  // A file system that ignores the request above (Wine's reads reach the
  // host's, which may note the access) gets its time back.
  BY_HANDLE_FILE_INFORMATION after{};
  if (canKeepTimes && GetFileInformationByHandle(file.Get(), &after) &&
      !SameTime(before.ftLastAccessTime, after.ftLastAccessTime)) {
    SetFileTime(file.Get(), nullptr, &before.ftLastAccessTime, nullptr);
  }
  if (!read) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace platform::win32
