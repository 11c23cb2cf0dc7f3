#pragma once
// A whole file put in place in one step, for files that others read while
// the tool may be writing them (the report on a share).
#include <cstdint>
#include <string>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "support/SafeFile.h"

namespace support {

// Writes `bytes` to `path` so that a reader sees either the file as it was
// or the whole new one, never a part: a new temporary file beside it, under
// a name no one can predict (`random` gives it), made new or not at all and
// opened and checked as every file the tool writes (SafeFile.h), is written
// and then given the name `path` through its own handle. A file already at
// `path` passes the same checks first. False, with `failure` set, when the
// file was not replaced; the temporary file is gone again then.
bool WriteFileWhole(platform::FileSystem& files, platform::Environment& random, const std::u16string& path,
                    const std::string& bytes, SafeOpenFailure& failure);

}  // namespace support
