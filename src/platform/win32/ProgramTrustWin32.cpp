// The owner and access rules of files and folders, and a program file held
// open while it is started, in the seam's neutral terms.
#include <aclapi.h>
#include <lm.h>  // types only: netapi32 is loaded from System32 when it is needed
#include <ntsecapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/ProgramTrustWin32.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

std::u16string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) return {};
  std::u16string out = U(text);
  LocalFree(text);
  return out;
}

std::optional<EntrySecurity> SecurityOf(HANDLE handle, std::uint32_t& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    error = result;
    return std::nullopt;
  }
  EntrySecurity security = SecurityOfDescriptor(descriptor);
  LocalFree(descriptor);
  error = 0;
  return security;
}

}  // namespace

EntrySecurity SecurityOfDescriptor(void* descriptor) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  EntrySecurity security;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) security.owner = SidText(owner);
  // A descriptor whose DACL cannot be read counts as one without: anyone
  // may change what it guards.
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) dacl = nullptr;
  security.hasDacl = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    AccessRule rule;
    rule.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {  // the same layout: mask, then the SID
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        rule.kind = AccessRule::Kind::Allow;
        rule.mask = ace->Mask;
        rule.sid = SidText(&ace->SidStart);
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Its SID moves with its optional GUIDs; left unread it counts as
        // someone untrusted, which is the safe reading.
        rule.kind = AccessRule::Kind::Allow;
        rule.mask = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(header)->Mask;
        break;
      case ACCESS_DENIED_ACE_TYPE: {
        auto* ace = reinterpret_cast<ACCESS_DENIED_ACE*>(header);
        rule.kind = AccessRule::Kind::Deny;
        rule.mask = ace->Mask;
        rule.sid = SidText(&ace->SidStart);
        break;
      }
      default: rule.kind = AccessRule::Kind::Other; break;
    }
    security.rules.push_back(std::move(rule));
  }
  return security;
}

namespace {

class Win32HeldProgram final : public HeldProgram {
 public:
  explicit Win32HeldProgram(FileHandle file) : file_(std::move(file)) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    BY_HANDLE_FILE_INFORMATION info;
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
      DWORD n = GetFinalPathNameByHandleW(file_.Get(), path.data(), static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0 || !GetFileInformationByHandle(file_.Get(), &info)) {
        error = GetLastError();
        return std::nullopt;
      }
      if (n < path.size()) {
        error = 0;
        return EntryFacts{U(path.data(), n), info.dwFileAttributes, info.nNumberOfLinks};
      }
      path.resize(n + 1);
    }
  }
  std::optional<EntrySecurity> Security(std::uint32_t& error) override { return SecurityOf(file_.Get(), error); }

 private:
  FileHandle file_;
};

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalSid = std::unique_ptr<void, LocalFreeDeleter>;

// Whether `sid` is this machine's own built-in Administrator: RID 500 in
// the machine's account domain (a domain's RID 500 is another account).
bool IsMachineAdministrator(PSID sid) {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  if (LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy) != 0) return false;
  POLICY_ACCOUNT_DOMAIN_INFO* domain = nullptr;
  const NTSTATUS status =
      LsaQueryInformationPolicy(policy, PolicyAccountDomainInformation, reinterpret_cast<void**>(&domain));
  LsaClose(policy);
  if (status != 0 || domain == nullptr) return false;
  bool same = false;
  if (domain->DomainSid != nullptr && IsValidSid(domain->DomainSid)) {
    const UCHAR count = *GetSidSubAuthorityCount(domain->DomainSid);
    same = *GetSidSubAuthorityCount(sid) == count + 1 && *GetSidSubAuthority(sid, count) == DOMAIN_USER_RID_ADMIN;
    for (UCHAR i = 0; same && i < count; ++i) {
      same = *GetSidSubAuthority(sid, i) == *GetSidSubAuthority(domain->DomainSid, i);
    }
    same = same && memcmp(GetSidIdentifierAuthority(sid), GetSidIdentifierAuthority(domain->DomainSid),
                          sizeof(SID_IDENTIFIER_AUTHORITY)) == 0;
  }
  LsaFreeMemory(domain);
  return same;
}

// The account's name as "DOMAIN\name" when it is a user the machine or
// its domain knows; nothing for a group or an account that cannot be
// looked up.
std::optional<std::wstring> UserAccountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) || use != SidTypeUser) {
    return std::nullopt;
  }
  return std::wstring(domain) + L"\\" + name;
}

// Whether Administrators is among `groups` (local group names), compared by
// SID, not by name: the group's name is translated on every language of
// Windows. Nothing when its SID cannot be made.
std::optional<bool> AdministratorsAmong(const LOCALGROUP_USERS_INFO_0* groups, DWORD count) {
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return std::nullopt;
  for (DWORD i = 0; i < count; ++i) {
    BYTE group[SECURITY_MAX_SID_SIZE];
    DWORD groupSize = sizeof group;
    wchar_t groupDomain[256];
    DWORD groupDomainSize = 256;
    SID_NAME_USE groupUse = SidTypeUnknown;
    if (LookupAccountNameW(nullptr, groups[i].lgrui0_name, group, &groupSize, groupDomain, &groupDomainSize,
                           &groupUse) &&
        EqualSid(group, administrators)) {
      return true;
    }
  }
  return false;
}

}  // namespace

AccountStanding Win32Processes::StandingOf(const std::u16string& sidText) {
  AccountStanding standing;
  PSID raw = nullptr;
  if (!ConvertStringSidToSidW(W(sidText), &raw)) return standing;
  LocalSid sid(raw);
  standing.builtInAdministrator = IsMachineAdministrator(raw);

  // A group, or an account that cannot be looked up (its domain controller
  // out of reach), stays undecided.
  const std::optional<std::wstring> account = UserAccountName(raw);
  if (!account) return standing;

  // NetUserGetLocalGroups with LG_INCLUDE_INDIRECT resolves groups within
  // groups, the domain's too. netapi32 is not a KnownDLL: it is loaded by
  // its System32 path alone (as every DLL after the start-up hardening), so
  // a copy planted beside the exe is never the one loaded, and the exe
  // imports no DLL beyond the KnownDLLs.
  HMODULE netapi = LoadLibraryExW(L"netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (netapi == nullptr) return standing;
  using GetLocalGroups = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD);
  using BufferFree = NET_API_STATUS(WINAPI*)(LPVOID);
  auto getLocalGroups =
      reinterpret_cast<GetLocalGroups>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetUserGetLocalGroups")));
  auto bufferFree = reinterpret_cast<BufferFree>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetApiBufferFree")));
  LPBYTE buffer = nullptr;
  DWORD read = 0;
  DWORD total = 0;
  NET_API_STATUS status = ERROR_PROC_NOT_FOUND;
  if (getLocalGroups && bufferFree) {
    status =
        getLocalGroups(nullptr, account->c_str(), 0, LG_INCLUDE_INDIRECT, &buffer, MAX_PREFERRED_LENGTH, &read, &total);
  }
  if (status == NERR_Success && read == total) {
    const auto* groups = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer);
    if (const std::optional<bool> member = AdministratorsAmong(groups, read)) {
      standing.administrators = *member ? AccountStanding::Membership::Member : AccountStanding::Membership::NotMember;
    }
  }
  if (buffer != nullptr && bufferFree) bufferFree(buffer);
  FreeLibrary(netapi);
  return standing;
}

std::unique_ptr<HeldProgram> Win32FileSystem::HoldProgram(const std::u16string& path, std::uint32_t& error) {
  // No write sharing: no one writes to it from here to its start. Delete
  // sharing stays, as an uninstaller removes its own file once it runs.
  FileHandle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::make_unique<Win32HeldProgram>(std::move(file));
}

std::optional<EntrySecurity> Win32FileSystem::ReadSecurity(const std::u16string& path, std::uint32_t& error) {
  FileHandle entry(CreateFileW(W(path), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry) {
    error = GetLastError();
    return std::nullopt;
  }
  return SecurityOf(entry.Get(), error);
}

std::optional<std::u16string> Win32Processes::OwnUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  KernelHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  std::u16string sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  if (sid.empty()) return std::nullopt;
  return sid;
}

}  // namespace platform::win32
