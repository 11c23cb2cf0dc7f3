#pragma once
// File-system area of the OS seam: directory search and existence tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Attribute bits as Windows reports them.
inline constexpr std::uint32_t kAttrReadOnly = 0x0001;
inline constexpr std::uint32_t kAttrHidden = 0x0002;
inline constexpr std::uint32_t kAttrSystem = 0x0004;
inline constexpr std::uint32_t kAttrDirectory = 0x0010;
inline constexpr std::uint32_t kAttrArchive = 0x0020;
inline constexpr std::uint32_t kAttrNormal = 0x0080;
inline constexpr std::uint32_t kAttrReparsePoint = 0x0400;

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

// An open search; entries come in the file system's own order, "." and ".."
// included where the file system reports them. Destroying it closes it.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual bool Next(FindData& entry) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Matches `pattern` (a path whose last part may hold * and ?) as
  // FindFirstFileW does. Returns null when nothing matches or the folder is
  // missing.
  virtual std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern) = 0;
  // True for an existing file (links followed), false for a directory.
  virtual bool FileExists(const std::u16string& path) = 0;
  // True for an existing directory (links followed).
  virtual bool DirectoryExists(const std::u16string& path) = 0;
  // GetShortPathNameW: the 8.3 form of an existing path; nothing on failure.
  virtual std::optional<std::u16string> ShortPathName(const std::u16string& path) = 0;
  // The whole content of a file, as raw bytes. Nothing when it cannot be
  // opened or read; `error` then holds the Windows error code.
  virtual std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) = 0;
  // Creates or overwrites a file with `bytes`. False, with `error` set to the
  // Windows error code, when it cannot be written completely.
  virtual bool WriteWholeFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) = 0;
};

}  // namespace platform
