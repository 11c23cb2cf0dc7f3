#include <aclapi.h>

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

class Win32MutexOwnership final : public MutexOwnership {
 public:
  explicit Win32MutexOwnership(KernelHandle mutex) : mutex_(std::move(mutex)) {}
  // Only the owning thread can release it; the handle closes afterwards.
  ~Win32MutexOwnership() override { ReleaseMutex(mutex_.Get()); }

 private:
  KernelHandle mutex_;
};

// One piece of this process's token (TokenUser, TokenOwner), as its buffer.
std::vector<unsigned char> TokenPart(TOKEN_INFORMATION_CLASS part) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  KernelHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), part, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.Get(), part, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID UserOf(std::vector<unsigned char>& tokenUser) {
  return tokenUser.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}
PSID OwnerOf(std::vector<unsigned char>& tokenOwner) {
  return tokenOwner.empty() ? nullptr : reinterpret_cast<TOKEN_OWNER*>(tokenOwner.data())->Owner;
}

// The security of a new lock: full access for SYSTEM and the Administrators
// group and no one else, so that any run (as SYSTEM or as an elevated
// administrator) can open any other run's lock, and a standard user cannot
// touch it. The owner is set explicitly to the one Windows would choose, so
// that it reads back the same everywhere.
class LockSecurity {
 public:
  LockSecurity() {
    owner_ = TokenPart(TokenOwner);
    const PSID owner = OwnerOf(owner_);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr, admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) return;
    system_.reset(system);
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins)) {
      return;
    }
    admins_.reset(admins);
    const DWORD aclSize =
        sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(system) + GetLengthSid(admins);
    acl_.resize(aclSize);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, admins) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        (owner != nullptr && !SetSecurityDescriptorOwner(&descriptor_, owner, FALSE))) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }
  PSID System() const { return system_.get(); }
  PSID Admins() const { return admins_.get(); }
  PSID DefaultOwner() { return OwnerOf(owner_); }

 private:
  struct SidFree {
    void operator()(void* sid) const { FreeSid(sid); }
  };
  std::unique_ptr<void, SidFree> system_, admins_;
  std::vector<unsigned char> owner_, acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// Whether an existing lock was made by a run: its owner is SYSTEM, the
// Administrators group, or this process's own user or default owner.
bool MadeByARun(HANDLE mutex, LockSecurity& security) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  auto user = TokenPart(TokenUser);
  const PSID trusted[] = {security.System(), security.Admins(), UserOf(user), security.DefaultOwner()};
  bool made = false;
  for (PSID sid : trusted) made = made || (owner != nullptr && sid != nullptr && EqualSid(owner, sid));
  LocalFree(descriptor);
  return made;
}

}  // namespace

MutexAttempt Win32Synchronization::TryOwnMutex(const std::u16string& name) {
  MutexAttempt attempt;
  LockSecurity security;
  KernelHandle mutex(CreateMutexW(security.Attributes(), FALSE, W(name)));
  if (!mutex) {
    attempt.error = GetLastError();
    // Every run's lock is open to SYSTEM and the Administrators group; one
    // that refuses us was made by someone else to keep runs out. Any user can
    // also take the name with an event, a semaphore, a timer or a section:
    // Windows then answers "invalid handle", as the name holds no mutex.
    if (attempt.error == ERROR_ACCESS_DENIED || attempt.error == ERROR_INVALID_HANDLE) {
      attempt.outcome = MutexAttempt::Outcome::Squatted;
    }
    return attempt;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS && !MadeByARun(mutex.Get(), security)) {
    attempt.outcome = MutexAttempt::Outcome::Squatted;
    return attempt;
  }
  switch (WaitForSingleObject(mutex.Get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last owner died holding it: it is ours now
      attempt.outcome = MutexAttempt::Outcome::Owned;
      attempt.ownership = std::make_unique<Win32MutexOwnership>(std::move(mutex));
      break;
    case WAIT_TIMEOUT: attempt.outcome = MutexAttempt::Outcome::OwnedElsewhere; break;
    default: attempt.error = GetLastError(); break;
  }
  return attempt;
}

}  // namespace platform::win32
