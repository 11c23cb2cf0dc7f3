#pragma once
// The operator's log (--log FILE): every console line with its UTC time,
// appended to a file that outlives the run, for deployment engines that keep
// nothing but exit codes. It works on the areas it is given, so that a
// preview, which changes nothing on the machine, still writes the log the
// operator asked for.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"

namespace support {

// "2026-12-15T07:31:05Z".
std::string IsoUtc(const platform::LocalTime& utc);

// How each line is written: plain ("<UTC time> <text>") or in the form the
// Configuration Manager's log viewers read (one <![LOG[...]LOG]!> record).
enum class LogFormat { Text, CmTrace };

// One line in the log viewers' form: the time and date in UTC (bias +000),
// type 1 for information and 3 for an error, ended by CR LF.
std::string CmTraceLine(const std::u16string& text, const platform::LocalTime& utc, bool error, std::uint32_t thread);

class OperatorLog {
 public:
  OperatorLog(platform::FileSystem& files, platform::Clock& clock, platform::Console& console, std::u16string path,
              LogFormat format = LogFormat::Text, std::uint32_t thread = 0);
  // Appends one line; `error` for what went to standard error. A log that
  // cannot be written, or that must not be (it leads through a link: see
  // SafeFile.h), is reported on standard error once and then left alone;
  // the run goes on as if there were none.
  void Line(const std::u16string& text, bool error = false) noexcept;
  // The closing line, with the exit code; an error line unless it is 0.
  void Close(int exitCode) noexcept;

 private:
  void Fail(const std::u16string& reason) noexcept;

  platform::FileSystem& files_;
  platform::Clock& clock_;
  platform::Console& console_;
  std::u16string path_;
  LogFormat format_;
  std::uint32_t thread_;
  std::unique_ptr<platform::WritableFile> file_;  // opened, and checked, at the first line
  bool failed_ = false;
};

}  // namespace support
