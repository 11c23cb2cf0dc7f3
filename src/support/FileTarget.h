#pragma once
// A whole file put in place in one step, for files that others read while
// the tool may be writing them (the report on a share).
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/SafeFile.h"

namespace support {

// Writes `bytes` to `path` so that a reader sees either the file as it was
// or the whole new one, never a part: a temporary file beside it, opened
// and checked as every file the tool writes (SafeFile.h), then moved over
// `path`. A file already at `path` passes the same checks first. False,
// with `failure` set, when the file was not replaced; no temporary file is
// left behind then.
bool WriteFileWhole(platform::FileSystem& files, platform::Clock& clock, const std::u16string& path,
                    const std::string& bytes, SafeOpenFailure& failure);

}  // namespace support
