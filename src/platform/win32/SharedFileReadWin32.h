#pragma once
// Reading a file that other computers wrote to a share, with the account
// that owns it. Free of <windows.h>, so the fleet summary can use it.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::win32 {

struct SharedFileRead {
  std::optional<std::string> bytes;  // the whole content, when read
  std::uint32_t error = 0;           // the Windows error code, when it could not be opened or read
  bool link = false;                 // the name is a link (junction, symbolic link): not read
  std::uint32_t reparseTag = 0;      // the reparse point's tag, when the file has one
  bool notAFile = false;             // a folder or a device
  std::uint64_t size = 0;
  bool tooLarge = false;                // more than the limit: not read
  std::optional<std::u16string> owner;  // "DOMAIN\name", or the SID as text when no name is known
};

// Opens `path` without following a link at its name, sharing it with a
// writer, and reads it whole when it holds at most `limit` bytes. A reparse
// point that is no link (deduplication, a cloud placeholder) is read
// through, as the file it is. The owner
// is read through the same handle, so it is the owner of the bytes read.
SharedFileRead ReadSharedFile(const std::u16string& path, std::uint64_t limit);

}  // namespace platform::win32
