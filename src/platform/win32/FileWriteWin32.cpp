#include <winternl.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/ReparseWin32.h"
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
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    facts.reparseTag = tag.ReparseTag;
  }
  error = 0;
  return facts;
}

// FileRenameInformation of NtSetInformationFile: SetFileInformationByHandle
// does not pass a root folder on under Wine 8, and the root is what pins
// the move to the folder that was checked.
constexpr int kFileRenameInformation = 10;

constexpr ULONG kFolderOptions = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
constexpr ULONG kFileOptions = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;

// NtCreateFile for `name` relative to the folder `root`: no path lookup
// above it, and with FILE_OPEN_REPARSE_POINT a link at `name` is opened as
// itself. The Windows error code, or 0.
DWORD OpenRelative(HANDLE root, const std::u16string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, FileHandle& out, ULONG_PTR* what = nullptr) {
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos || name.size() > 32767) {
    return ERROR_INVALID_NAME;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(W(name));
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       share, disposition, options, nullptr, 0);
  if (status < 0) return RtlNtStatusToDosError(status);
  out.Reset(handle);
  if (what) *what = io.Information;
  return 0;
}

}  // namespace

DWORD AsTheFileItIs(FileHandle& file, const std::function<DWORD(FileHandle&)>& reopen) {
  BY_HANDLE_FILE_INFORMATION before{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(file.Get(), &before)) return GetLastError();
  if ((before.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  if (!GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
  if (RedirectsPath(before.dwFileAttributes, tag.ReparseTag)) return 0;
  // The first handle goes first: it may share neither reading nor writing
  // with the second.
  file.Reset();
  FileHandle again;
  if (const DWORD error = reopen(again); error != 0) return error;
  BY_HANDLE_FILE_INFORMATION after{};
  if (!GetFileInformationByHandle(again.Get(), &after)) return GetLastError();
  if (after.dwVolumeSerialNumber != before.dwVolumeSerialNumber || after.nFileIndexHigh != before.nFileIndexHigh ||
      after.nFileIndexLow != before.nFileIndexLow) {
    return ERROR_FILE_INVALID;
  }
  file = std::move(again);
  return 0;
}

namespace {

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(FileHandle file, FileHandle folder, WriteMode mode, bool created)
      : file_(std::move(file)), folder_(std::move(folder)), mode_(mode), created_(created) {}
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
  bool Created() const override { return created_; }
  bool MoveOver(const std::u16string& name, std::uint32_t& error) override {
    if (!created_ || name.empty() || name.find_first_of(u"\\/") != std::u16string::npos) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder_.Get();
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), reinterpret_cast<char16_t*>(rename->FileName));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file_.Get(), &io, rename, static_cast<ULONG>(buffer.size()),
                                                 static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
    if (status < 0) {
      error = RtlNtStatusToDosError(status);
      return false;
    }
    // A rename within the folder: its entry on the disk before the report
    // counts as written.
    FlushFileBuffers(file_.Get());
    error = 0;
    return true;
  }
  bool Discard(std::uint32_t& error) override {
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!created_ || !SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &dispose, sizeof dispose)) {
      error = created_ ? GetLastError() : ERROR_INVALID_PARAMETER;
      return false;
    }
    error = 0;
    return true;
  }

 private:
  FileHandle file_;
  FileHandle folder_;  // where it was opened: the move stays in it
  WriteMode mode_;
  bool created_;
};

class Win32OpenFolder final : public OpenFolder {
 public:
  explicit Win32OpenFolder(FileHandle folder) : folder_(std::move(folder)) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override { return FactsOf(folder_.Get(), error); }
  std::optional<EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) override {
    FileHandle entry;
    error = OpenRelative(folder_.Get(), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, kFolderOptions, entry);
    if (error != 0) return std::nullopt;
    return FactsOf(entry.Get(), error);
  }
  std::unique_ptr<OpenFolder> OpenSubfolder(const std::u16string& name, bool create, std::uint32_t& error) override {
    // Opened as whatever it is (a file answers as one, and the caller
    // refuses it); made as a folder only where nothing has the name.
    FileHandle folder;
    error = OpenRelative(folder_.Get(), name, kFolderAccess, kShareAll, FILE_OPEN, kFolderOptions, folder);
    if (error == ERROR_FILE_NOT_FOUND && create) {
      error = OpenRelative(folder_.Get(), name, kFolderAccess, kShareAll, FILE_CREATE,
                           kFolderOptions | FILE_DIRECTORY_FILE, folder);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {  // made meanwhile
        error = OpenRelative(folder_.Get(), name, kFolderAccess, kShareAll, FILE_OPEN, kFolderOptions, folder);
      }
    }
    if (error != 0) return nullptr;
    return std::make_unique<Win32OpenFolder>(std::move(folder));
  }
  std::unique_ptr<WritableFile> OpenFile(const std::u16string& name, FileOpening how, WriteMode mode,
                                         std::uint32_t& error) override {
    // FILE_APPEND_DATA alone makes every write land at the end, also when
    // another process appends to the same file at the same time.
    const ACCESS_MASK access = (mode == WriteMode::Append ? FILE_APPEND_DATA : GENERIC_WRITE) | FILE_READ_ATTRIBUTES;
    const ULONG share = mode == WriteMode::Append ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    FileHandle file;
    error = ERROR_FILE_NOT_FOUND;
    if (how == FileOpening::ExistingOrNew) {
      error = OpenRelative(folder_.Get(), name, access, share, FILE_OPEN, kFileOptions, file);
      if (error == 0) error = AsTheFileItIs(file, Reopen(name, access, share));
      if (error == 0) return Made(std::move(file), mode, false, error);
    }
    if (error != ERROR_FILE_NOT_FOUND) return nullptr;
    // A new file may be deleted again through its handle, should it be
    // refused. FILE_CREATE never creates through a link: a name that is a
    // link, even a dangling one, is taken.
    error = OpenRelative(folder_.Get(), name, access | DELETE, share, FILE_CREATE, kFileOptions, file);
    if (error == 0) return Made(std::move(file), mode, true, error);
    if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && how == FileOpening::ExistingOrNew) {
      error = OpenRelative(folder_.Get(), name, access, share, FILE_OPEN, kFileOptions, file);  // made meanwhile
      if (error == 0) error = AsTheFileItIs(file, Reopen(name, access, share));
      if (error == 0) return Made(std::move(file), mode, false, error);
    }
    return nullptr;
  }

 private:
  static constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A folder on the way is only looked at (its final path, its attributes)
  // and named as the root of the next open, which needs no right on the
  // handle: on a drop share whose folder grants computers nothing but
  // "Create files", "Read attributes" and "Synchronize", asking for more
  // (traverse, listing) is refused and no report lands. Traverse checks are
  // bypassed for every account that runs the tool.
  static constexpr ACCESS_MASK kFolderAccess = FILE_READ_ATTRIBUTES;

  std::function<DWORD(FileHandle&)> Reopen(const std::u16string& name, ACCESS_MASK access, ULONG share) {
    return [this, name, access, share](FileHandle& again) {
      constexpr ULONG kThrough = kFileOptions & ~FILE_OPEN_REPARSE_POINT;
      return OpenRelative(folder_.Get(), name, access, share, FILE_OPEN, kThrough, again);
    };
  }

  std::unique_ptr<WritableFile> Made(FileHandle file, WriteMode mode, bool created, std::uint32_t& error) {
    HANDLE folder = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), folder_.Get(), GetCurrentProcess(), &folder, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      error = GetLastError();
      return nullptr;
    }
    error = 0;
    return std::make_unique<Win32WritableFile>(std::move(file), FileHandle(folder), mode, created);
  }

  FileHandle folder_;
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

std::unique_ptr<OpenFolder> Win32FileSystem::OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) {
  // Backup semantics opens folders; no privilege is needed for that. The
  // least the write needs, as for the folders below it: on a share this is
  // the share's own folder.
  FileHandle folder(CreateFileW(W(root), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::make_unique<Win32OpenFolder>(std::move(folder));
}

}  // namespace platform::win32
