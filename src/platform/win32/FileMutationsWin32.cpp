#include "platform/win32/Handles.h"  // <windows.h> first: shellapi.h needs it

#include <shellapi.h>

#include <vector>

#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

// The seam spells the shell's flags without <shellapi.h>; they must agree.
static_assert(kShellSilent == FOF_SILENT && kShellNoConfirmation == FOF_NOCONFIRMATION &&
              kShellAllowUndo == FOF_ALLOWUNDO && kShellNoConfirmMkdir == FOF_NOCONFIRMMKDIR &&
              kShellNoErrorUi == FOF_NOERRORUI);

namespace {

// "C:\dir\" names the same entry as "C:\dir", but "C:" alone means the
// current directory of drive C, so a root keeps its separator.
std::u16string WithoutTrailingSeparator(const std::u16string& path) {
  if (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/') && path[path.size() - 2] != u':') {
    return path.substr(0, path.size() - 1);
  }
  return path;
}

}  // namespace

std::optional<std::uint32_t> Win32FileSystem::GetAttributes(const std::u16string& path) {
  DWORD attrs = GetFileAttributesW(W(WithoutTrailingSeparator(path)));
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attrs;
}

bool Win32FileSystem::SetAttributes(const std::u16string& path, std::uint32_t attributes) {
  return SetFileAttributesW(W(path), attributes) != 0;
}

bool Win32FileSystem::RemoveFile(const std::u16string& path) { return DeleteFileW(W(path)) != 0; }

bool Win32FileSystem::RemoveEmptyDirectory(const std::u16string& path) { return RemoveDirectoryW(W(path)) != 0; }

bool Win32FileSystem::Rename(const std::u16string& from, const std::u16string& to) {
  return MoveFileW(W(from), W(to)) != 0;
}

bool Win32FileSystem::OpensForDelete(const std::u16string& path) {
  // Backup semantics open a folder as well as a file; the reparse flag keeps
  // a link from being followed. Opening for delete changes no time.
  FileHandle entry(CreateFileW(W(WithoutTrailingSeparator(path)), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return static_cast<bool>(entry);
}

ShellOperationResult Win32FileSystem::ShellDelete(const std::u16string& path, std::uint16_t flags) {
  // pFrom is a list of names, each ended by a null, the list ended by one
  // more null.
  std::vector<wchar_t> from(path.begin(), path.end());
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};  // the platform's own layout: it differs between 32 and 64 bits
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.data();
  op.pTo = nullptr;
  op.fFlags = static_cast<FILEOP_FLAGS>(flags);
  int code = SHFileOperationW(&op);
  return ShellOperationResult{code, op.fAnyOperationsAborted != FALSE};
}

}  // namespace platform::win32
