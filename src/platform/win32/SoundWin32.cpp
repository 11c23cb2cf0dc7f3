#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

namespace {

std::uint32_t QueryPlatformId() {
  static const std::uint32_t id = [] {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // Without an answer, take the NT family: it never touches the ports.
    return GetVersionExW(&info) ? static_cast<std::uint32_t>(info.dwPlatformId) : kPlatformWin32Nt;
  }();
  return id;
}

// Port I/O is a privileged instruction under the NT kernel: executed there it
// raises an exception. Only a 32-bit program on Windows without the NT
// kernel may use it; everywhere else the port operations do nothing.
[[maybe_unused]] bool PortsReachable() { return QueryPlatformId() != kPlatformWin32Nt; }

}  // namespace

bool Win32Sound::Beep(std::uint32_t frequency, std::uint32_t milliseconds) {
  return ::Beep(frequency, milliseconds) != FALSE;
}

std::uint32_t Win32Sound::PlatformId() { return QueryPlatformId(); }

std::uint8_t Win32Sound::PortIn(std::uint16_t port) {
  std::uint8_t value = 0;
#if defined(__i386__)
  if (PortsReachable()) __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
#else
  (void)port;
#endif
  return value;
}

void Win32Sound::PortOut(std::uint16_t port, std::uint8_t value) {
#if defined(__i386__)
  if (PortsReachable()) __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
#else
  (void)port;
  (void)value;
#endif
}

void Win32Sound::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform::win32
