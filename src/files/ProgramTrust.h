#pragma once
// Programs the tool starts as SYSTEM (an installation's uninstaller and its
// service tool) come from folders that may lie outside Program Files, where
// Windows lets every user change what an administrator made. Before one is
// started it is held open (no one can write to it while it starts) and the
// owner and access rules of the file and of every folder above it are read:
// when anyone but SYSTEM, the Administrators group, TrustedInstaller or the
// run's own account may change or replace it (write to it, delete or rename
// it or a folder above it, add files to its folder, change an owner or a
// rule), it is not started. An account in the Administrators group (a
// technician's account, the built-in Administrator, which own what they
// install) counts as the group only where its programs always run with the
// full administrator token: with UAC on, its unelevated programs hold the
// same owner's and creator-owner's rights, and they are not to be trusted
// with what SYSTEM starts.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Which program of an installation was looked at.
enum class ProgramRole { ServiceTool, Uninstaller };

// Why an account named by an owner or a rule was trusted or not.
enum class AccountReason {
  UacOff,                // a member of Administrators, and UAC is off: its token is never split
  BuiltInAdministrator,  // the built-in Administrator without Admin Approval Mode: never split either
  TokenCanBeSplit,       // a member of Administrators whose unelevated programs have the same rights
  NotAnAdministrator,    // not a member of Administrators
  MembershipUnknown,     // membership could not be decided
};
const char* AccountReasonName(AccountReason reason);

// An account the check weighed for a program.
struct JudgedAccount {
  std::u16string program;
  std::u16string sid;
  bool trusted = false;
  AccountReason reason = AccountReason::NotAnAdministrator;
};

// Which accounts the check trusts besides SYSTEM, Administrators and
// TrustedInstaller: the run's own one (when it could be read), and members
// of Administrators as said above, asked of Windows once per account.
class AccountTrust {
 public:
  explicit AccountTrust(std::u16string ownUserSid) : own_(std::move(ownUserSid)) {}
  // Trusts `sid` (as the group, or as the run's own account); an empty one
  // never. `judged` set: the account had to be asked about.
  bool Trusts(const std::u16string& sid, const JudgedAccount** judged = nullptr);
  const std::vector<JudgedAccount>& Judged() const { return judged_; }

 private:
  std::u16string own_;
  std::vector<JudgedAccount> judged_;
  std::optional<bool> tokenNeverSplit_;  // UAC off, read once
  std::optional<bool> builtInUnfiltered_;
};

struct ProgramCheck {
  // Held open until this goes: start the program while it lives.
  std::unique_ptr<platform::HeldProgram> held;
  // Why it must not be started (Portuguese); empty when it may.
  std::u16string refusal;
  // Accounts outside the always-trusted ones that its owners and rules
  // named, and what was decided of each.
  std::vector<JudgedAccount> accounts;
};

// Holds `path` and judges who may change or replace it.
ProgramCheck CheckProgram(const std::u16string& path);

// Why `security` of the file or folder `what` lets someone untrusted change
// or replace the program (`what` names it in the text); empty when it does
// not. `guards` says what its rules guard: the program file, the folder that
// holds it, or a folder further up.
enum class Guards { Program, ItsFolder, FolderAbove };
std::u16string UntrustedChange(const platform::EntrySecurity& security, Guards guards, const std::u16string& what,
                               AccountTrust& trust);

// A program refused: the console line says so, and whoever listens (the
// report) hears of it.
struct RefusedProgram {
  ProgramRole role = ProgramRole::Uninstaller;
  std::u16string path;
  std::u16string reason;
};
void AnnounceRefusal(const RefusedProgram& refused);
// Installs `listener` (and `accounts`, which hears of every account a
// program's check weighed) for as long as the guard lives.
class ScopedRefusalListener {
 public:
  explicit ScopedRefusalListener(std::function<void(const RefusedProgram&)> listener,
                                 std::function<void(const JudgedAccount&)> accounts = nullptr);
  ~ScopedRefusalListener();
  ScopedRefusalListener(const ScopedRefusalListener&) = delete;
  ScopedRefusalListener& operator=(const ScopedRefusalListener&) = delete;

 private:
  std::function<void(const RefusedProgram&)> saved_;
  std::function<void(const JudgedAccount&)> savedAccounts_;
};
