#include "files/ProgramTrust.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/Platform.h"
#include "platform/Registry.h"
#include "support/ConsoleOut.h"
#include "support/Strings.h"

namespace {

constexpr const char16_t* kSystem = u"S-1-5-18";
constexpr const char16_t* kAdministrators = u"S-1-5-32-544";
constexpr const char16_t* kTrustedInstaller = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Stand for whoever owns the object (or makes something in a folder): as
// trusted as that owner, which is judged on its own.
constexpr const char16_t* kCreatorOwner = u"S-1-3-0";
constexpr const char16_t* kOwnerRights = u"S-1-3-4";

// Access rights as Windows defines them for files and folders.
constexpr std::uint32_t kWriteData = 0x0002;       // FILE_WRITE_DATA; on a folder FILE_ADD_FILE
constexpr std::uint32_t kAppendData = 0x0004;      // FILE_APPEND_DATA
constexpr std::uint32_t kDeleteChild = 0x0040;     // FILE_DELETE_CHILD
constexpr std::uint32_t kDelete = 0x00010000;      // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;    // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;  // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kFileGenericWrite = 0x00120116;
constexpr std::uint32_t kFileAllAccess = 0x001F01FF;

std::function<void(const RefusedProgram&)>& Listener() {
  static std::function<void(const RefusedProgram&)> listener;
  return listener;
}

std::function<void(const JudgedAccount&)>& AccountListener() {
  static std::function<void(const JudgedAccount&)> listener;
  return listener;
}

// Accounts of this machine and of domains: "S-1-5-21-<domain>-<RID>".
constexpr const char16_t* kAccountPrefix = u"S-1-5-21-";

// A REG_DWORD of the machine's UAC policy; nothing when it is not set or
// cannot be read.
std::optional<std::uint32_t> PolicyValue(const std::u16string& name) {
  auto key = platform::Reg().OpenKey(platform::kHkeyLocalMachine,
                                     u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                                     platform::kKeyQueryValue);
  if (!key) return std::nullopt;
  auto value = key->Query(name);
  if (!value || value->type != platform::kRegDword || value->data.size() != 4) return std::nullopt;
  return std::uint32_t{value->data[0]} | std::uint32_t{value->data[1]} << 8 | std::uint32_t{value->data[2]} << 16 |
         std::uint32_t{value->data[3]} << 24;
}

// What the reason adds about an account that had to be asked about.
std::u16string Standing(const JudgedAccount* judged) {
  if (judged == nullptr || judged->trusted) return {};
  switch (judged->reason) {
    case AccountReason::TokenCanBeSplit:
      return u" (membro de Administradores, mas com o UAC ligado os programas dessa conta sem eleva\u00E7\u00E3o "
             u"tamb\u00E9m podem troc\u00E1-lo)";
    case AccountReason::MembershipUnknown:
      return u" (n\u00E3o foi poss\u00EDvel saber se \u00E9 membro de Administradores)";
    default: return {};
  }
}

std::uint32_t Mapped(std::uint32_t mask) {
  if (mask & kGenericAll) mask |= kFileAllAccess;
  if (mask & kGenericWrite) mask |= kFileGenericWrite;
  return mask;
}

// A SID with the name Windows gives it where it is one everybody knows.
std::u16string Who(const std::u16string& sid) {
  if (sid.empty()) return u"uma regra sem SID leg\u00EDvel";
  if (sid == u"S-1-1-0") return u"Todos (S-1-1-0)";
  if (sid == u"S-1-5-11") return u"Usu\u00E1rios autenticados (S-1-5-11)";
  if (sid == u"S-1-5-32-545") return u"Usu\u00E1rios (S-1-5-32-545)";
  if (sid == u"S-1-5-4") return u"INTERATIVO (S-1-5-4)";
  return sid;
}

// The folders above `path` ("C:\A\B\x.exe": C:\A\B, C:\A, C:\), nearest first.
std::vector<std::u16string> FoldersAbove(const std::u16string& path) {
  std::vector<std::u16string> folders;
  std::u16string p = platform::WithoutLongPrefix(path);
  for (auto cut = p.find_last_of(u'\\'); cut != std::u16string::npos && cut > 0; cut = p.find_last_of(u'\\')) {
    p.resize(cut);
    // The root is "C:\" or "\\server\share": a drive keeps its separator.
    folders.push_back(p.size() == 2 && p[1] == u':' ? p + u"\\" : p);
    if (p.size() == 2 && p[1] == u':') break;
    if (p.rfind(u"\\\\", 0) == 0 && std::count(p.begin(), p.end(), u'\\') <= 3) break;
  }
  return folders;
}

}  // namespace

const char* AccountReasonName(AccountReason reason) {
  switch (reason) {
    case AccountReason::UacOff: return "uacOff";
    case AccountReason::BuiltInAdministrator: return "builtInAdministrator";
    case AccountReason::TokenCanBeSplit: return "tokenCanBeSplit";
    case AccountReason::NotAnAdministrator: return "notAnAdministrator";
    case AccountReason::MembershipUnknown: return "membershipUnknown";
  }
  return "membershipUnknown";
}

bool AccountTrust::Trusts(const std::u16string& sid, const JudgedAccount** judged) {
  if (judged) *judged = nullptr;
  // An empty SID is one that could not be read, or an own account that
  // could not be: neither vouches for anything.
  if (sid.empty()) return false;
  if (sid == kSystem || sid == kAdministrators || sid == kTrustedInstaller || sid == own_) return true;
  // Only accounts of this machine or of a domain can be members; groups
  // everybody knows (Users, Everyone) are not asked about.
  if (sid.rfind(kAccountPrefix, 0) != 0) return false;
  for (const auto& known : judged_) {
    if (known.sid == sid) {
      if (judged) *judged = &known;
      return known.trusted;
    }
  }
  JudgedAccount account;
  account.sid = sid;
  const platform::AccountStanding standing = platform::Procs().StandingOf(sid);
  if (standing.administrators == platform::AccountStanding::Membership::Unknown) {
    account.reason = AccountReason::MembershipUnknown;
  } else if (standing.administrators == platform::AccountStanding::Membership::NotMember) {
    account.reason = AccountReason::NotAnAdministrator;
  } else {
    if (!tokenNeverSplit_) {
      // UAC on unless the machine says plainly that it is off; Admin
      // Approval Mode for the built-in Administrator is off unless set.
      tokenNeverSplit_ = PolicyValue(u"EnableLUA") == std::optional<std::uint32_t>(0);
      builtInUnfiltered_ = PolicyValue(u"FilterAdministratorToken").value_or(0) == 0;
    }
    if (*tokenNeverSplit_) {
      account.reason = AccountReason::UacOff;
    } else if (standing.builtInAdministrator && *builtInUnfiltered_) {
      account.reason = AccountReason::BuiltInAdministrator;
    } else {
      account.reason = AccountReason::TokenCanBeSplit;
    }
    account.trusted = account.reason != AccountReason::TokenCanBeSplit;
  }
  judged_.push_back(std::move(account));
  if (judged) *judged = &judged_.back();
  return judged_.back().trusted;
}

std::u16string UntrustedChange(const platform::EntrySecurity& security, Guards guards, const std::u16string& what,
                               AccountTrust& trust) {
  // The owner may always rewrite the rules.
  const JudgedAccount* judged = nullptr;
  if (!trust.Trusts(security.owner, &judged)) {
    return u"o dono d" + what + u" \u00E9 " + Who(security.owner) + Standing(judged);
  }
  if (!security.hasDacl) return what + u" n\u00E3o tem regras de acesso (todos podem alter\u00E1-lo)";
  // What lets someone change or replace the program through this object:
  // its own content, its name and its rules; in its folder, adding a file
  // beside it (a DLL it would load) or deleting it; higher up, deleting or
  // renaming a folder on the way.
  std::uint32_t risky = kDelete | kWriteDac | kWriteOwner;
  if (guards == Guards::Program) risky |= kWriteData | kAppendData;
  if (guards == Guards::ItsFolder) risky |= kWriteData | kDeleteChild;
  if (guards == Guards::FolderAbove) risky |= kDeleteChild;
  for (const auto& rule : security.rules) {
    // A deny rule is not weighed: it may not apply where the allow does.
    if (rule.kind != platform::AccessRule::Kind::Allow || rule.inheritOnly) continue;
    const std::uint32_t granted = Mapped(rule.mask) & risky;
    if (granted == 0) continue;
    // Creator-owner and owner-rights rules stand for the owner, judged
    // above.
    if (rule.sid == kCreatorOwner || rule.sid == kOwnerRights) continue;
    if (trust.Trusts(rule.sid, &judged)) continue;
    // `what` starts with its article: "em o" reads "no", "de a" "da".
    std::u16string can;
    if (granted & (kWriteData | kAppendData)) {
      can = (guards == Guards::Program ? u"gravar n" : u"criar arquivos n") + what;
    } else if (granted & kDelete) {
      can = u"excluir ou renomear " + what;
    } else if (granted & kDeleteChild) {
      can = u"excluir ou renomear o que est\u00E1 n" + what;
    } else {
      can = u"mudar o dono ou as regras de acesso d" + what;
    }
    return Who(rule.sid) + u" pode " + can + Standing(judged);
  }
  return {};
}

namespace {

// The folders whose rules decide a program's fate: every folder above the
// path it is started by and above where it really lies, each once; `own`
// (upper case) are its own folders, by either path.
struct JudgedFolders {
  std::vector<std::u16string> folders;
  std::set<std::u16string> own;
};

JudgedFolders FoldersToJudge(const std::u16string& path, const std::u16string& finalPath) {
  JudgedFolders judged;
  judged.folders = FoldersAbove(path);
  const std::vector<std::u16string> real = FoldersAbove(finalPath);
  if (!judged.folders.empty()) judged.own.insert(support::UpperCase(judged.folders.front()));
  if (!real.empty()) judged.own.insert(support::UpperCase(real.front()));
  for (const auto& f : real) {
    bool known = false;
    for (const auto& g : judged.folders) known = known || support::UpperCase(g) == support::UpperCase(f);
    if (!known) judged.folders.push_back(f);
  }
  return judged;
}

}  // namespace

ProgramCheck CheckProgram(const std::u16string& path) {
  ProgramCheck check;
  auto& files = platform::Files();
  AccountTrust trust(platform::Procs().OwnUserSid().value_or(std::u16string()));
  std::uint32_t error = 0;
  check.held = files.HoldProgram(path, error);
  if (!check.held) {
    // A program that cannot be held without write sharing is open for
    // writing right now; one that is missing fails to start anyway.
    if (error != 2 && error != 3) {
      check.refusal =
          u"n\u00E3o p\u00F4de ser aberto sem dividir a grava\u00E7\u00E3o (erro " + support::Digits(error, 0) + u")";
    }
    return check;
  }
  auto finish = [&](std::u16string why) {
    if (!why.empty()) check.held.reset();
    check.refusal = std::move(why);
    check.accounts = trust.Judged();
    for (auto& account : check.accounts) {
      account.program = path;
      if (AccountListener()) AccountListener()(account);
    }
    return std::move(check);
  };
  auto security = check.held->Security(error);
  if (!security)
    return finish(u"as regras de acesso do arquivo n\u00E3o puderam ser lidas (erro " + support::Digits(error, 0) +
                  u")");
  if (auto why = UntrustedChange(*security, Guards::Program, u"o arquivo", trust); !why.empty()) {
    return finish(why);
  }

  // Where it really lies decides as much as the path it is started by: a
  // junction on the way puts it in another folder, which is then its own
  // folder (where a DLL beside it would be loaded from), and every folder
  // above both counts.
  auto facts = check.held->Facts(error);
  if (!facts) {
    return finish(u"o lugar onde o arquivo realmente est\u00E1 n\u00E3o p\u00F4de ser lido (erro " +
                  support::Digits(error, 0) + u")");
  }
  const JudgedFolders judged = FoldersToJudge(path, facts->finalPath);
  for (const auto& folder : judged.folders) {
    auto rules = files.ReadSecurity(folder, error);
    if (!rules) {
      return finish(u"as regras de acesso da pasta " + folder + u" n\u00E3o puderam ser lidas (erro " +
                    support::Digits(error, 0) + u")");
    }
    const Guards guards = judged.own.count(support::UpperCase(folder)) != 0 ? Guards::ItsFolder : Guards::FolderAbove;
    if (auto why = UntrustedChange(*rules, guards, u"a pasta " + folder, trust); !why.empty()) return finish(why);
  }
  return finish({});
}

void AnnounceRefusal(const RefusedProgram& refused) {
  support::WriteLine(u"N\u00E3o executado " + refused.path + u": outro usu\u00E1rio pode troc\u00E1-lo (" +
                     refused.reason + u")");
  if (Listener()) Listener()(refused);
}

ScopedRefusalListener::ScopedRefusalListener(std::function<void(const RefusedProgram&)> listener,
                                             std::function<void(const JudgedAccount&)> accounts)
    : saved_(std::move(Listener())), savedAccounts_(std::move(AccountListener())) {
  Listener() = std::move(listener);
  AccountListener() = std::move(accounts);
}

ScopedRefusalListener::~ScopedRefusalListener() {
  Listener() = std::move(saved_);
  AccountListener() = std::move(savedAccounts_);
}
