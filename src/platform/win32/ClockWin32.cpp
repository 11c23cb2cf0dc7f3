#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

LocalTime Win32Clock::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

LocalTime Win32Clock::UtcNow() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

std::uint32_t Win32Clock::TickCount() { return GetTickCount(); }

void Win32Clock::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::optional<std::uint64_t> Win32Clock::FileTimeToLocal(std::uint64_t fileTime) {
  FILETIME in = ToFileTime(fileTime), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return std::nullopt;
  return FromFileTime(out);
}

std::optional<std::uint32_t> Win32Clock::FileTimeToDos(std::uint64_t fileTime) {
  FILETIME in = ToFileTime(fileTime);
  WORD date, time;
  if (!FileTimeToDosDateTime(&in, &date, &time)) return std::nullopt;
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

}  // namespace platform::win32
