#pragma once
// Clock area of the OS seam: the local time, the tick counter, sleeping and
// file-time conversions.
#include <cstdint>
#include <optional>

namespace platform {

struct LocalTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // GetSystemTime: the current time in UTC.
  virtual LocalTime UtcNow() = 0;
  // GetTickCount: milliseconds since start, wrapping at 2^32.
  virtual std::uint32_t TickCount() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // FileTimeToLocalFileTime.
  virtual std::optional<std::uint64_t> FileTimeToLocal(std::uint64_t fileTime) = 0;
  // FileTimeToDosDateTime: date word in the upper 16 bits, time word in the
  // lower. Nothing for times the MS-DOS format cannot hold.
  virtual std::optional<std::uint32_t> FileTimeToDos(std::uint64_t fileTime) = 0;
};

}  // namespace platform
