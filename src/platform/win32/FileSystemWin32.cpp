#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

FindData Convert(const WIN32_FIND_DATAW& d) {
  FindData e;
  e.name = U(d.cFileName);
  e.attributes = d.dwFileAttributes;
  e.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  e.creationTime = FromFileTime(d.ftCreationTime);
  e.lastWriteTime = FromFileTime(d.ftLastWriteTime);
  e.lastAccessTime = FromFileTime(d.ftLastAccessTime);
  return e;
}

class Win32Search final : public DirectorySearch {
 public:
  Win32Search(FindHandle h, const WIN32_FIND_DATAW& first) : handle_(std::move(h)), pending_(Convert(first)) {}
  bool Next(FindData& entry) override {
    if (havePending_) {
      entry = std::move(pending_);
      havePending_ = false;
      return true;
    }
    WIN32_FIND_DATAW d;
    if (!FindNextFileW(handle_.Get(), &d)) return false;
    entry = Convert(d);
    return true;
  }

 private:
  FindHandle handle_;
  FindData pending_;
  bool havePending_ = true;
};

// Attributes of what `path` names, following a link to its target.
std::optional<DWORD> TargetAttributes(const std::u16string& path) {
  DWORD attrs = GetFileAttributesW(W(path));
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attrs;
  FileHandle h(CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;  // a dangling link names nothing
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.Get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

}  // namespace

std::unique_ptr<DirectorySearch> Win32FileSystem::FindFirst(const std::u16string& pattern, std::uint32_t* error) {
  WIN32_FIND_DATAW d;
  FindHandle h(FindFirstFileW(W(pattern), &d));
  if (!h) {
    if (error) *error = GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32Search>(std::move(h), d);
}

bool Win32FileSystem::FileExists(const std::u16string& path) {
  auto attrs = TargetAttributes(path);
  return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FileSystem::DirectoryExists(const std::u16string& path) {
  auto attrs = TargetAttributes(path);
  return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::u16string> Win32FileSystem::ShortPathName(const std::u16string& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = GetShortPathNameW(W(path), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return U(buffer.data(), n);
    buffer.resize(n);  // too small: n is the size needed, NUL included
  }
  return std::nullopt;
}

}  // namespace platform::win32
