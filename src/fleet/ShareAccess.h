#pragma once
// What the summary needs of the system it runs on: reading the reports'
// files, writing its own outputs and saying its one line. A share that every
// machine of a fleet may write to is read by an administrator, so nothing
// here follows a link at a file's name, reads more than a report can hold,
// or writes a file a reader could see half done.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fleet {

// A file of the reports folder: its name and its bytes, or why it could not
// be read; and who owns it, where the system can tell.
struct ReportFile {
  std::string name;  // UTF-8
  std::optional<std::string> bytes;
  std::string error;
  // The owning account as "DOMAIN\name" (a computer's own account ends in
  // "$"); nothing where files have no such owner.
  std::optional<std::string> owner;
};

class ShareAccess {
 public:
  virtual ~ShareAccess() = default;
  // Fills `file` (its name already set) from `path`: the bytes when the file
  // holds at most `limit` of them, otherwise the reason. A link at the name
  // is not followed.
  virtual void Read(const std::filesystem::path& path, std::uintmax_t limit, ReportFile& file) = 0;
  // The same for the file `file.name` (UTF-8, one part) of `folder`: a
  // folder of a hundred thousand reports is read without taking a path
  // apart for each.
  virtual void ReadIn(const std::filesystem::path& folder, std::uintmax_t limit, ReportFile& file) {
    Read(folder / std::u8string(file.name.begin(), file.name.end()), limit, file);
  }
  // Puts `bytes` at `path` as a whole: written to a temporary file beside
  // it, then moved over it, never through a link. False, with `error` in
  // words, when `path` was left as it was.
  virtual bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, std::string& error) = 0;
  // One line (UTF-8, no line end) for the person at the console, or on
  // standard error with `error`.
  virtual void Say(bool error, const std::string& line) = 0;
};

// The system's own: the Windows build reads owners and writes through the
// tool's own safe-write code; elsewhere files have no owner to show.
std::unique_ptr<ShareAccess> SystemShare();

}  // namespace fleet
