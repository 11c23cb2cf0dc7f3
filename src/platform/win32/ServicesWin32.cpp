#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// The start type and command line of one service; its entry keeps what the
// listing gave when the configuration cannot be read (a service being
// deleted, or one whose security refuses the query).
void ReadConfiguration(SC_HANDLE manager, ServiceEntry& entry) {
  ServiceHandle service(OpenServiceW(manager, W(entry.name), SERVICE_QUERY_CONFIG));
  if (!service) {
    entry.configError = GetLastError();
    return;
  }
  DWORD needed = 0;
  // Asked for its size first; the documented largest is 8 KB.
  std::vector<std::uint8_t> buffer(sizeof(QUERY_SERVICE_CONFIGW));
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (QueryServiceConfigW(service.Get(), config, static_cast<DWORD>(buffer.size()), &needed)) {
      entry.binaryPath = config->lpBinaryPathName ? U(config->lpBinaryPathName) : std::u16string();
      entry.startType = config->dwStartType;
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
      entry.configError = error;
      return;
    }
    buffer.resize(needed);
  }
  entry.configError = ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

std::optional<std::vector<ServiceEntry>> Win32Services::List(std::uint32_t* error) {
  auto fail = [error](DWORD code) -> std::optional<std::vector<ServiceEntry>> {
    if (error) *error = code;
    return std::nullopt;
  };
  // Enumeration is all this program asks of the manager: it never holds a
  // handle that could change a service.
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return fail(GetLastError());

  std::vector<ServiceEntry> services;
  // The documented largest answer is 256 KB; a smaller buffer is filled
  // again from where the last call stopped.
  std::vector<std::uint8_t> buffer(64 * 1024);
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0, returned = 0;
    const BOOL done =
        EnumServicesStatusExW(manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &needed, &returned, &resume, nullptr);
    if (!done && GetLastError() != ERROR_MORE_DATA) return fail(GetLastError());
    const auto* listed = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
      ServiceEntry entry;
      entry.name = listed[i].lpServiceName ? U(listed[i].lpServiceName) : std::u16string();
      entry.displayName = listed[i].lpDisplayName ? U(listed[i].lpDisplayName) : std::u16string();
      entry.state = listed[i].ServiceStatusProcess.dwCurrentState;
      services.push_back(std::move(entry));
    }
    if (done) break;
    if (returned == 0) {
      // Not even one entry fitted: grow to what the manager asked for.
      if (needed <= buffer.size()) return fail(ERROR_MORE_DATA);
      buffer.resize(needed);
    }
  }
  for (ServiceEntry& entry : services) ReadConfiguration(manager.Get(), entry);
  return services;
}

}  // namespace platform::win32
