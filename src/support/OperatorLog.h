#pragma once
// The operator's log (--log FILE): every console line with its UTC time,
// appended to a file that outlives the run, for deployment engines that keep
// nothing but exit codes. It works on the areas it is given, so that a
// preview, which changes nothing on the machine, still writes the log the
// operator asked for.
#include <string>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace support {

// "2026-12-15T07:31:05Z".
std::string IsoUtc(const platform::LocalTime& utc);

class OperatorLog {
 public:
  OperatorLog(platform::FileSystem& files, platform::Clock& clock, platform::Console& console, std::u16string path);
  // Appends one line. A log that cannot be written is reported on standard
  // error once and then left alone; the run goes on as if there were none.
  void Line(const std::u16string& text) noexcept;
  // The closing line, with the exit code.
  void Close(int exitCode) noexcept;

 private:
  void MakeFolders();

  platform::FileSystem& files_;
  platform::Clock& clock_;
  platform::Console& console_;
  std::u16string path_;
  bool foldersMade_ = false;
  bool failed_ = false;
};

}  // namespace support
