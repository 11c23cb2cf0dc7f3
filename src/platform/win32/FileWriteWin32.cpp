#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// Writes all of `bytes` to a file opened with `access` and `disposition`.
bool WriteAll(const std::u16string& path, DWORD access, DWORD share, DWORD disposition, const std::string& bytes,
              std::uint32_t& error, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  FileHandle file(CreateFileW(W(path), access, share, nullptr, disposition, flags, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  if (!WriteAllBytes(file.Get(), bytes) ||
      ((flags & FILE_FLAG_WRITE_THROUGH) != 0 && !FlushFileBuffers(file.Get()))) {
    error = GetLastError();
    return false;
  }
  error = 0;
  return true;
}

}  // namespace

bool Win32FileSystem::WriteWholeFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  return WriteAll(path, GENERIC_WRITE, 0, CREATE_ALWAYS, bytes, error);
}

bool Win32FileSystem::AppendToFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  // FILE_APPEND_DATA alone makes every write land at the end, also when
  // another process appends to the same file at the same time.
  return WriteAll(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, bytes, error);
}

bool Win32FileSystem::WriteNewFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  // CREATE_NEW fails on any existing name, a link's included, and the
  // reparse flag keeps a link from being opened through. The bytes are on
  // the disk before the file can be moved into place.
  return WriteAll(path, GENERIC_WRITE, 0, CREATE_NEW, bytes, error,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH);
}

bool Win32FileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to, std::uint32_t& error) {
  // No MOVEFILE_COPY_ALLOWED: a move within the volume is a rename, which a
  // reader sees whole or not at all.
  if (MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = 0;
    return true;
  }
  error = GetLastError();
  return false;
}

bool Win32FileSystem::CreateFolder(const std::u16string& path) {
  return CreateDirectoryW(W(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace platform::win32
