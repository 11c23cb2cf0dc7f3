#pragma once
// Files whose reparse point is no link (a deduplicated file, a cloud
// placeholder) read and written as the files they are.
#include <functional>

#include "platform/win32/Handles.h"

namespace platform::win32 {

// `file` was opened with FILE_OPEN_REPARSE_POINT, which may show such a
// file's stub rather than its data. When its reparse point is no name
// surrogate, `file` is closed, `reopen` opens the same name again without
// the flag (so the file system's filter serves the file itself), and the
// new handle replaces `file` only when it is the same file (volume and
// file ID): ERROR_FILE_INVALID otherwise. A file without a reparse point,
// and a link (left for the caller to refuse), stay as opened. The Windows
// error code, or 0.
DWORD AsTheFileItIs(FileHandle& file, const std::function<DWORD(FileHandle&)>& reopen);

}  // namespace platform::win32
