#pragma once
// Console area of the OS seam.
#include <string>

namespace platform {

enum class Stream { Output, Error };

enum class WriteResult {
  Written,
  // The process has no such stream at all (started with no console and
  // nothing redirected): nobody can ever read what would be written.
  NoOutput,
  // The stream exists and the write failed or was cut short.
  Failed,
};

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` as it stands (the caller adds line ends).
  virtual WriteResult Write(Stream stream, const std::u16string& text) = 0;
};

}  // namespace platform
