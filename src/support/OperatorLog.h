#pragma once
// The operator's log (--log FILE): every console line with its UTC time,
// appended to a file that outlives the run, for deployment engines that keep
// nothing but exit codes. It works on the areas it is given, so that a
// preview, which changes nothing on the machine, still writes the log the
// operator asked for.
#include <memory>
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
  // Appends one line. A log that cannot be written, or that must not be
  // (it leads through a link: see SafeFile.h), is reported on standard error
  // once and then left alone; the run goes on as if there were none.
  void Line(const std::u16string& text) noexcept;
  // The closing line, with the exit code.
  void Close(int exitCode) noexcept;

 private:
  void Fail(const std::u16string& reason) noexcept;

  platform::FileSystem& files_;
  platform::Clock& clock_;
  platform::Console& console_;
  std::u16string path_;
  std::unique_ptr<platform::WritableFile> file_;  // opened, and checked, at the first line
  bool failed_ = false;
};

}  // namespace support
