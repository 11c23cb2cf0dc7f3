#pragma once
// File-system area of the OS seam: directory search, existence tests and
// the mutations (attributes, deletion, renaming, the shell's delete).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Attribute bits as Windows reports them.
inline constexpr std::uint32_t kAttrReadOnly = 0x0001;
inline constexpr std::uint32_t kAttrHidden = 0x0002;
inline constexpr std::uint32_t kAttrSystem = 0x0004;
inline constexpr std::uint32_t kAttrDirectory = 0x0010;
inline constexpr std::uint32_t kAttrArchive = 0x0020;
inline constexpr std::uint32_t kAttrNormal = 0x0080;
inline constexpr std::uint32_t kAttrReparsePoint = 0x0400;

// FOF_ flags of the shell's file operation.
inline constexpr std::uint16_t kShellSilent = 0x0004;
inline constexpr std::uint16_t kShellNoConfirmation = 0x0010;
inline constexpr std::uint16_t kShellAllowUndo = 0x0040;
inline constexpr std::uint16_t kShellNoConfirmMkdir = 0x0200;
inline constexpr std::uint16_t kShellNoErrorUi = 0x0400;

// One entry of a directory search. Times are FILETIME values (100 ns ticks
// since 1601-01-01, UTC); 0 means the file system keeps no such time.
struct FindData {
  std::u16string name;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t lastAccessTime = 0;
};

// Whether a search that failed with this Windows error found its folder
// missing (no such file, path, drive or name; no folder at all): it then
// holds nothing. Any other failure (access denied above all) leaves what the
// folder holds unknown.
inline bool MissingFolderError(std::uint32_t error) {
  for (const std::uint32_t missing : {2u, 3u, 15u, 18u, 123u, 161u, 267u}) {
    if (error == missing) return true;
  }
  return false;
}

// The "." and ".." entries a search reports beside a folder's own.
inline bool IsDotEntry(const std::u16string& name) { return name == u"." || name == u".."; }

// The file name of a path: what follows its last "\" or "/" (Windows takes
// either), the whole path when it has none.
inline std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// An open search; entries come in the file system's own order, "." and ".."
// included where the file system reports them. Destroying it closes it.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual bool Next(FindData& entry) = 0;
};

// What an open file or folder says about itself, read through its handle,
// so that it describes the very object that was opened.
struct EntryFacts {
  // GetFinalPathNameByHandleW: where the object really lies, every link on
  // the way resolved, as "\\?\C:\..." or "\\?\UNC\server\share\...".
  std::u16string finalPath;
  std::uint32_t attributes = 0;
  std::uint32_t links = 0;  // how many names (hard links) the file has
  // The reparse point's tag when `attributes` has kAttrReparsePoint; 0 when
  // it could not be read.
  std::uint32_t reparseTag = 0;
};

// Whether an entry with these attributes and reparse tag leads elsewhere
// than where it lies: a name surrogate (symbolic link, junction, mount
// point) does; a deduplicated file or a cloud placeholder carries a reparse
// point too and is the file it is. A tag that could not be read counts as a
// link.
inline bool RedirectsPath(std::uint32_t attributes, std::uint32_t reparseTag) {
  constexpr std::uint32_t kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
  return (attributes & kAttrReparsePoint) != 0 && (reparseTag == 0 || (reparseTag & kNameSurrogate) != 0);
}

// A path in the form it is given in: "\\?\C:\x" as "C:\x", and
// "\\?\UNC\server\share\x" as "\\server\share\x".
inline std::u16string WithoutLongPrefix(const std::u16string& path) {
  if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
  if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

enum class WriteMode {
  Append,   // every write lands at the end, also beside another process appending
  Replace,  // a write makes `bytes` the whole content
};

// How a file is opened for writing in its folder.
enum class FileOpening {
  ExistingOrNew,  // the file there, or else a new one
  NewOnly,        // a new file, or nothing: a name already taken (by anything) fails
};

// A file open for writing; destroying it closes it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual std::optional<EntryFacts> Facts(std::uint32_t& error) = 0;
  // False, with `error` set to the Windows error code, when not all of
  // `bytes` could be written.
  virtual bool Write(const std::string& bytes, std::uint32_t& error) = 0;
  // Whether this opening made the file (it was not there before).
  virtual bool Created() const = 0;
  // Gives this very file the name `name` (one part, no separator) in the
  // folder it was opened in, replacing a file of that name in one step,
  // through its own handle and that of the folder: no path is looked up
  // again. A link named `name` is replaced as a name, its target left alone.
  // False, with `error` set, when it cannot be. Only for a file this
  // opening made.
  virtual bool MoveOver(const std::u16string& name, std::uint32_t& error) = 0;
  // Deletes this very file through its own handle (it goes once closed).
  // Only for a file this opening made.
  virtual bool Discard(std::uint32_t& error) = 0;
};

// A folder held open. What lies in it is opened relative to this handle,
// so a folder checked once stays the folder that is used, whatever is
// renamed or swapped for a link on its path meanwhile. Destroying it closes
// it.
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;
  virtual std::optional<EntryFacts> Facts(std::uint32_t& error) = 0;
  // The entry `name` (one part) in this folder, opened as itself (a link is
  // not followed) to read its facts. Nothing, with `error` set, when it
  // cannot be opened.
  virtual std::optional<EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) = 0;
  // The subfolder `name` (one part), opened without following a link at
  // it; with `create`, made first when missing. Null, with `error` set,
  // when it cannot be opened or made.
  virtual std::unique_ptr<OpenFolder> OpenSubfolder(const std::u16string& name, bool create, std::uint32_t& error) = 0;
  // The file `name` (one part), opened for writing without following a
  // link at it and without truncating it (the caller looks at what it
  // opened before it writes). Null, with `error` set, when it cannot be.
  virtual std::unique_ptr<WritableFile> OpenFile(const std::u16string& name, FileOpening how, WriteMode mode,
                                                 std::uint32_t& error) = 0;
};

// One rule of an object's access list (an ACE of its DACL), in neutral
// terms.
struct AccessRule {
  enum class Kind {
    Allow,  // grants `mask` to `sid`
    Deny,   // refuses `mask` to `sid`
    Other,  // anything else (audit, alarm, label): grants nothing
  };
  Kind kind = Kind::Allow;
  std::u16string sid;        // "S-1-5-32-544"; empty when the rule names no SID that could be read
  std::uint32_t mask = 0;    // the access mask as stored, generic rights not mapped
  bool inheritOnly = false;  // only passed on to what is made inside, not applied here
};

// Who owns an object and what its access list allows.
struct EntrySecurity {
  std::u16string owner;  // the owner's SID; empty when it has none
  bool hasDacl = true;   // false: no access list at all, which lets everyone do everything
  std::vector<AccessRule> rules;
};

// A program file held open so that, while it lives, no one can write to it
// (opened without write sharing), and so that the program started from its
// path is this very file. Deleting and renaming it stay to those its access
// rules let do so, which the caller has judged: an uninstaller deletes its
// own file as it ends.
class HeldProgram {
 public:
  virtual ~HeldProgram() = default;
  virtual std::optional<EntryFacts> Facts(std::uint32_t& error) = 0;
  // The owner and access list of the held file itself.
  virtual std::optional<EntrySecurity> Security(std::uint32_t& error) = 0;
};

// What SHFileOperationW reports.
struct ShellOperationResult {
  int code = 0;
  bool anyOperationsAborted = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Matches `pattern` (a path whose last part may hold * and ?) as
  // FindFirstFileW does. Returns null when nothing matches, the folder is
  // missing or it cannot be listed; `error`, when given, then receives the
  // Windows error code, which tells them apart (2 nothing matches, 3 no such
  // folder, 5 listing refused), and is left alone on success.
  virtual std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern, std::uint32_t* error = nullptr) = 0;
  // True for an existing file (links followed), false for a directory.
  virtual bool FileExists(const std::u16string& path) = 0;
  // True for an existing directory (links followed).
  virtual bool DirectoryExists(const std::u16string& path) = 0;
  // GetShortPathNameW: the 8.3 form of an existing path; nothing on failure.
  virtual std::optional<std::u16string> ShortPathName(const std::u16string& path) = 0;
  // The whole content of a file, as raw bytes. Nothing when it cannot be
  // opened or read; `error` then holds the Windows error code.
  virtual std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) = 0;
  // The first `count` bytes of the file `path` (all of it when shorter),
  // read so that neither the file nor its times change: opened for reading
  // only, sharing reading, writing and deleting with whoever holds it, a link
  // at its last part not followed, its last-access time kept. Nothing, with
  // `error` set, when it cannot be opened or read (a folder, a link).
  virtual std::optional<std::string> ReadFileHead(const std::u16string& path, std::uint32_t count,
                                                  std::uint32_t& error) = 0;
  // GetFullPathNameW: the absolute form of `path` ("." and ".." resolved,
  // "/" read as "\"), without touching the disk. Nothing when it has none.
  virtual std::optional<std::u16string> FullPathName(const std::u16string& path) = 0;
  // Opens the file or folder `path` names without following a link at its
  // last part (a link is opened as itself) and reads its facts. Nothing, with
  // `error` set, when it cannot be opened.
  virtual std::optional<EntryFacts> InspectEntry(const std::u16string& path, std::uint32_t& error) = 0;
  // The root of a volume, "C:\" or "\\server\share\", held open: where
  // every file the tool writes is reached from, one level at a time.
  // Support's OpenFileSafely is the way to use it. Null, with `error` set,
  // when it cannot be opened.
  virtual std::unique_ptr<OpenFolder> OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) = 0;

  // Opens the program file `path` (links followed, as starting it follows
  // them) for reading, sharing reading and deleting but not writing. Null,
  // with `error` set, when it cannot be opened so (missing, or already open
  // for writing).
  virtual std::unique_ptr<HeldProgram> HoldProgram(const std::u16string& path, std::uint32_t& error) = 0;
  // The owner and access list of the file or folder `path` names itself (a
  // link as itself). Nothing, with `error` set, when they cannot be read.
  virtual std::optional<EntrySecurity> ReadSecurity(const std::u16string& path, std::uint32_t& error) = 0;

  // --- Mutations and the one query they need ---
  // GetFileAttributesW: the attributes of the entry `path` names itself, so a
  // link reports its own (with kAttrReparsePoint), not its target's. A
  // trailing separator is ignored. Nothing when the entry does not exist.
  virtual std::optional<std::uint32_t> GetAttributes(const std::u16string& path) = 0;
  // SetFileAttributesW; kAttrNormal clears every other attribute.
  virtual bool SetAttributes(const std::u16string& path, std::uint32_t attributes) = 0;
  // DeleteFileW. Fails for a read-only file and for a file another process
  // holds open without delete sharing. Success may leave the name in place
  // for a while when another process holds the file open with delete sharing.
  virtual bool RemoveFile(const std::u16string& path) = 0;
  // RemoveDirectoryW: only an empty directory. A link to a directory goes as
  // a link, whatever its target holds.
  virtual bool RemoveEmptyDirectory(const std::u16string& path) = 0;
  // MoveFileW: renames a file or directory; fails when `to` exists. Windows
  // also refuses to rename a folder while a file in it is held open (Wine
  // allows it; the fake follows Windows).
  virtual bool Rename(const std::u16string& from, const std::u16string& to) = 0;
  // Opens the entry `path` names (a link itself, not its target) for delete
  // access, sharing everything as DeleteFileW and MoveFileW do, and closes it
  // again: whether those calls would get past the entry's open handles and
  // its security. False when another program holds it open without delete
  // sharing, access is denied, or it does not exist. Changes nothing.
  virtual bool OpensForDelete(const std::u16string& path) = 0;
  // SHFileOperationW with FO_DELETE on the single path `path` and the given
  // FOF_ flags: the shell's result code (0 is success) and whether any part
  // of the operation was aborted.
  virtual ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) = 0;
};

}  // namespace platform
