#pragma once
// Writing a file as administrator or SYSTEM into a place that someone else
// may have prepared (a log folder any user could create first, an
// installation folder a vendor opened to its users). Every file the tool
// writes is opened here, so that none is written through a link:
// - missing folders are created one level at a time, and each level is
//   checked before the next (it is a folder, not a link, and it lies where
//   its path says), so nothing is created behind a link on the way;
// - the file is opened without following a link at its name;
// - what was opened must lie exactly where its path says (compared without
//   regard to case), must not be a link, and must have one name only (a hard
//   link would make the write land in another file too).
// Otherwise nothing is written, and the caller gets the reason.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace support {

struct SafeOpenFailure {
  std::uint32_t error = 0;  // a Windows error code, when Windows refused
  std::u16string refusal;   // the reason, in Portuguese, when we refused
};

// Opens `path` for writing through `files` as described above. With
// `createFolders`, missing folders are made first. Null, with `failure` set,
// when it cannot or must not be written.
std::unique_ptr<platform::WritableFile> OpenFileSafely(platform::FileSystem& files, const std::u16string& path,
                                                       platform::WriteMode mode, bool createFolders,
                                                       SafeOpenFailure& failure);

}  // namespace support
