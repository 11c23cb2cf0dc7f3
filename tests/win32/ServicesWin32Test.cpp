// The service manager as the real backend lists it: services registered
// here for the test (and deleted again), with their command lines, start
// types and states, and the search for Firebird's among them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "firebird/Remains.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::ServiceHandle;
using platform::win32::W;

// A service registered for one test under a name of its own; deleted when
// the test ends, whatever its outcome. Never started.
class RegisteredService {
 public:
  RegisteredService(const std::u16string& name, const std::u16string& displayName, const std::u16string& binaryPath,
                    DWORD startType)
      : name_(name) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
      ADD_FAILURE() << "the service manager refused to create services: " << GetLastError();
      return;
    }
    service_.Reset(CreateServiceW(manager.Get(), W(name), W(displayName), SERVICE_QUERY_CONFIG | DELETE,
                                  SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_IGNORE, W(binaryPath), nullptr,
                                  nullptr, nullptr, nullptr, nullptr));
    if (!service_) ADD_FAILURE() << "CreateServiceW failed: " << GetLastError();
  }
  ~RegisteredService() {
    if (service_) {
      EXPECT_TRUE(DeleteService(service_.Get())) << "left behind: " << platform::ToUtf8(name_);
    }
  }
  RegisteredService(const RegisteredService&) = delete;
  RegisteredService& operator=(const RegisteredService&) = delete;

 private:
  std::u16string name_;
  ServiceHandle service_;
};

std::u16string Unique(const std::u16string& stem) {
  return stem + platform::FromUtf8(std::to_string(GetCurrentProcessId()));
}

const platform::ServiceEntry* Find(const std::vector<platform::ServiceEntry>& services, const std::u16string& name) {
  for (const auto& service : services) {
    if (CompareStringOrdinal(W(service.name), -1, W(name), -1, TRUE) == CSTR_EQUAL) return &service;
  }
  return nullptr;
}

TEST(ServicesWin32, ListsEveryServiceWithItsCommandLineStartTypeAndState) {
  const std::u16string firebird = Unique(u"FbSweepTestFirebird");
  const std::u16string other = Unique(u"FbSweepTestOther");
  const std::u16string firebirdPath = u"\"D:\\Firebird Segunda\\FIREBIRD.exe\" -s Segunda";
  RegisteredService a(firebird, u"Firebird Server - Segunda", firebirdPath, SERVICE_AUTO_START);
  RegisteredService b(other, u"Outro servi\u00E7o", u"C:\\tools\\myfirebird.exe", SERVICE_DEMAND_START);

  auto services = platform::Svc().List();
  ASSERT_TRUE(services.has_value());
  const auto* listed = Find(*services, firebird);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->displayName, u"Firebird Server - Segunda");
  EXPECT_EQ(listed->binaryPath, firebirdPath);
  EXPECT_EQ(listed->startType, platform::kServiceAutoStart);
  EXPECT_EQ(listed->state, platform::kServiceStopped);
  const auto* second = Find(*services, other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->displayName, u"Outro servi\u00E7o");
  EXPECT_EQ(second->startType, platform::kServiceDemandStart);
  // Windows' own services are there too, with their configurations.
  EXPECT_GT(services->size(), 2u);

  // Of the two, only the one that starts a server program is Firebird's.
  int found = 0;
  const RemainsSearch search = FindFirebirdRemains({});
  for (const Remain& remain : search.remains) {
    const auto* service = std::get_if<RemainingService>(&remain);
    if (!service) continue;
    EXPECT_NE(CompareStringOrdinal(W(service->name), -1, W(other), -1, TRUE), CSTR_EQUAL);
    if (CompareStringOrdinal(W(service->name), -1, W(firebird), -1, TRUE) == CSTR_EQUAL) ++found;
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
