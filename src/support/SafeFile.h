#pragma once
// Writing a file as administrator or SYSTEM into a place that someone else
// may have prepared (a log folder any user could create first, an
// installation folder a vendor opened to its users). Every file the tool
// writes is opened here, so that none is written through a link:
// - the volume's root is opened, and then each folder on the way relative
//   to the handle of the one above it, never following a link, missing ones
//   made on the way; each is checked (a folder, not a link, lying where its
//   path says) before the next is opened from it, and stays open, so no
//   check is separated from its use by a lookup of the path;
// - the file is opened relative to the last folder's handle, without
//   following a link at its name;
// - what was opened must lie exactly where its path says (compared without
//   regard to case), must not be a link, and must have one name only (a hard
//   link would make the write land in another file too). A link is a name
//   surrogate (symbolic link, junction, mount point); a deduplicated file
//   or a cloud placeholder has a reparse point too and is the file it is.
// Otherwise nothing is written, and the caller gets the reason; a file this
// opening made and then refused is deleted through its own handle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace support {

struct SafeOpenFailure {
  std::uint32_t error = 0;  // a Windows error code, when Windows refused
  std::u16string refusal;   // the reason, in Portuguese, when we refused
};

// A file's path taken apart: its volume's root, the folders below it and
// its name.
struct TargetPath {
  std::u16string root;                  // "C:\" or "\\server\share\"
  std::vector<std::u16string> folders;  // outermost first
  std::u16string name;
  std::u16string Folder() const;  // the last folder's path, without a trailing "\"
};
// `path` made absolute and taken apart; nothing when it names no file.
std::optional<TargetPath> SplitTarget(platform::FileSystem& files, const std::u16string& path);

// The folder of `target`, reached and checked as described above. With
// `createFolders`, missing folders are made on the way. Null, with
// `failure` set, when it cannot or must not be used.
std::unique_ptr<platform::OpenFolder> OpenFolderSafely(platform::FileSystem& files, const TargetPath& target,
                                                       bool createFolders, SafeOpenFailure& failure);

// The file `target.name` in `folder` (opened by OpenFolderSafely), opened
// and checked as described above.
std::unique_ptr<platform::WritableFile> OpenFileIn(platform::OpenFolder& folder, const TargetPath& target,
                                                   platform::FileOpening how, platform::WriteMode mode,
                                                   SafeOpenFailure& failure);

// Whether an existing entry `target.name` in `folder` may be replaced: true
// when it may (or is not there), else false with the refusal in `failure`.
bool MayReplace(platform::OpenFolder& folder, const TargetPath& target, SafeOpenFailure& failure);

// Opens `path` for writing as described above: the folder, then the file
// there or a new one. With `createFolders`, missing folders are made first.
// Null, with `failure` set, when it cannot or must not be written.
std::unique_ptr<platform::WritableFile> OpenFileSafely(platform::FileSystem& files, const std::u16string& path,
                                                       platform::WriteMode mode, bool createFolders,
                                                       SafeOpenFailure& failure);

}  // namespace support
