#pragma once
// Service area of the OS seam: what the service control manager knows of the
// machine's services. Read only: nothing here starts, stops or changes one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Start types, as QueryServiceConfigW reports them (dwStartType).
inline constexpr std::uint32_t kServiceBootStart = 0;
inline constexpr std::uint32_t kServiceSystemStart = 1;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceDisabled = 4;

// Current states, as EnumServicesStatusExW reports them (dwCurrentState).
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kServiceContinuePending = 5;
inline constexpr std::uint32_t kServicePausePending = 6;
inline constexpr std::uint32_t kServicePaused = 7;

// One service as the service control manager describes it. `binaryPath` is
// the command line it is started with, exactly as registered (quotes and
// arguments included); empty, with `startType` nothing, when its
// configuration could not be read, and `configError` then says why (the
// Windows error of OpenServiceW or QueryServiceConfigW).
struct ServiceEntry {
  std::u16string name;
  std::u16string displayName;
  std::u16string binaryPath;
  std::optional<std::uint32_t> startType;
  std::uint32_t state = 0;
  std::uint32_t configError = 0;
};

class Services {
 public:
  virtual ~Services() = default;
  // Every Win32 service (own and shared process), in the manager's order:
  // EnumServicesStatusExW, then QueryServiceConfigW for each, through a
  // manager opened with the right to enumerate and nothing more. Nothing
  // when the manager cannot be opened or enumerated; `error`, when given,
  // then receives the Windows error.
  virtual std::optional<std::vector<ServiceEntry>> List(std::uint32_t* error = nullptr) = 0;
};

}  // namespace platform
