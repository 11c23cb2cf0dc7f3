#pragma once
// Console area of the OS seam.
#include <string>

namespace platform {

enum class Stream { Output, Error };

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` as it stands (the caller adds line ends). False when the
  // write failed or was cut short.
  virtual bool Write(Stream stream, const std::u16string& text) = 0;
};

}  // namespace platform
