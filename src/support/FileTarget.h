#pragma once
// Files the operator names on the command line (the log, the report): their
// missing folders are made, and a whole file is put in place in one step.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace support {

// Creates each missing folder on the way to the file `path`, outermost
// first. Drives and UNC shares are not created; whether it all worked shows
// when the file itself is written.
void CreateMissingFolders(platform::FileSystem& files, const std::u16string& path);

// Writes `bytes` to `path` so that a reader sees either the file as it was
// or the whole new one, never a part: a temporary file beside it, then a
// move into place. A folder or a link named `path` is refused. False, with
// the Windows error in `error`, when the file was not replaced; no
// temporary file is left behind then.
bool WriteFileWhole(platform::FileSystem& files, platform::Clock& clock, const std::u16string& path,
                    const std::string& bytes, std::uint32_t& error);

}  // namespace support
