#pragma once
// Sound area of the OS seam: tones through Beep, the PC speaker's I/O ports
// and the sleeps that time them.
#include <cstdint>

namespace platform {

// dwPlatformId of GetVersionExW for the Windows NT family.
inline constexpr std::uint32_t kPlatformWin32Nt = 2;

class Sound {
 public:
  virtual ~Sound() = default;
  // Beep: returns when the tone has played. False when it could not sound.
  virtual bool Beep(std::uint32_t frequency, std::uint32_t milliseconds) = 0;
  // The platform identifier GetVersionExW reports.
  virtual std::uint32_t PlatformId() = 0;
  // One-byte port input and output. Only Windows without the NT kernel lets a
  // program touch the ports; elsewhere a read gives 0 and a write does nothing.
  virtual std::uint8_t PortIn(std::uint16_t port) = 0;
  virtual void PortOut(std::uint16_t port, std::uint8_t value) = 0;
  // Sleep, for rests and for the length of a tone on the PC speaker.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace platform
