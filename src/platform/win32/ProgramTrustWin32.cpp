// The owner and access rules of files and folders, and a program file held
// open while it is started, in the seam's neutral terms.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/Handles.h"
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
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    error = result;
    return std::nullopt;
  }
  EntrySecurity security;
  security.owner = SidText(owner);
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
      default:
        rule.kind = AccessRule::Kind::Other;
        break;
    }
    security.rules.push_back(std::move(rule));
  }
  LocalFree(descriptor);
  error = 0;
  return security;
}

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

}  // namespace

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
