#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

std::optional<EntryFacts> FactsOf(HANDLE handle, std::uint32_t& error) {
  EntryFacts facts;
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      error = GetLastError();
      return std::nullopt;
    }
    if (n < path.size()) {
      facts.finalPath = U(path.data(), n);
      break;
    }
    path.resize(n + 1);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = GetLastError();
    return std::nullopt;
  }
  facts.attributes = info.dwFileAttributes;
  facts.links = info.nNumberOfLinks;
  error = 0;
  return facts;
}

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(FileHandle file, WriteMode mode) : file_(std::move(file)), mode_(mode) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override { return FactsOf(file_.Get(), error); }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    if (mode_ == WriteMode::Replace) {
      // Cut only now: the caller has looked at what it opened.
      LARGE_INTEGER start{};
      if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.Get())) {
        error = GetLastError();
        return false;
      }
    }
    if (!WriteAllBytes(file_.Get(), bytes)) {
      error = GetLastError();
      return false;
    }
    error = 0;
    return true;
  }

 private:
  FileHandle file_;
  WriteMode mode_;
};

}  // namespace

std::optional<std::u16string> Win32FileSystem::FullPathName(const std::u16string& path) {
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    DWORD n = GetFullPathNameW(W(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < full.size()) return U(full.data(), n);
    full.resize(n + 1);
  }
}

std::optional<EntryFacts> Win32FileSystem::InspectEntry(const std::u16string& path, std::uint32_t& error) {
  // Backup semantics opens folders too; no privilege is needed for that.
  FileHandle entry(CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  if (!entry) {
    error = GetLastError();
    return std::nullopt;
  }
  return FactsOf(entry.Get(), error);
}

std::unique_ptr<WritableFile> Win32FileSystem::OpenForWriting(const std::u16string& path, WriteMode mode,
                                                              std::uint32_t& error) {
  // FILE_APPEND_DATA alone makes every write land at the end, also when
  // another process appends to the same file at the same time.
  const DWORD access =
      (mode == WriteMode::Append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE) | FILE_READ_ATTRIBUTES;
  const DWORD share = mode == WriteMode::Append ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  auto open = [&](DWORD disposition) {
    return FileHandle(CreateFileW(W(path), access, share, nullptr, disposition, flags, nullptr));
  };
  // Open what is there, else make a new one. CREATE_NEW never creates
  // through a link: a name that is a link, even a dangling one, exists.
  // OPEN_ALWAYS would create the target of a dangling link where the link
  // is followed.
  FileHandle file = open(OPEN_EXISTING);
  if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = open(CREATE_NEW);
    if (!file && GetLastError() == ERROR_FILE_EXISTS) file = open(OPEN_EXISTING);  // made meanwhile
  }
  if (!file) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::make_unique<Win32WritableFile>(std::move(file), mode);
}

bool Win32FileSystem::CreateFolder(const std::u16string& path) {
  return CreateDirectoryW(W(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace platform::win32
