#include "files/ProgramTrust.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/Platform.h"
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
constexpr std::uint32_t kWriteData = 0x0002;      // FILE_WRITE_DATA; on a folder FILE_ADD_FILE
constexpr std::uint32_t kAppendData = 0x0004;     // FILE_APPEND_DATA
constexpr std::uint32_t kDeleteChild = 0x0040;    // FILE_DELETE_CHILD
constexpr std::uint32_t kDelete = 0x00010000;     // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;   // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000; // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kFileGenericWrite = 0x00120116;
constexpr std::uint32_t kFileAllAccess = 0x001F01FF;

std::function<void(const RefusedProgram&)>& Listener() {
  static std::function<void(const RefusedProgram&)> listener;
  return listener;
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

std::u16string UntrustedChange(const platform::EntrySecurity& security, Guards guards, const std::u16string& what,
                               const std::u16string& ownUserSid) {
  const std::set<std::u16string> trusted = {kSystem, kAdministrators, kTrustedInstaller, ownUserSid};
  // The owner may always rewrite the rules.
  if (trusted.count(security.owner) == 0 || security.owner.empty()) {
    return u"o dono d" + what + u" \u00E9 " + Who(security.owner);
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
    if (trusted.count(rule.sid) != 0 || rule.sid == kCreatorOwner || rule.sid == kOwnerRights) continue;
    const std::uint32_t granted = Mapped(rule.mask) & risky;
    if (granted == 0) continue;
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
    return Who(rule.sid) + u" pode " + can;
  }
  return {};
}

ProgramCheck CheckProgram(const std::u16string& path) {
  ProgramCheck check;
  auto& files = platform::Files();
  const std::u16string own = platform::Procs().OwnUserSid().value_or(std::u16string());
  std::uint32_t error = 0;
  check.held = files.HoldProgram(path, error);
  if (!check.held) {
    // A program that cannot be held without write sharing is open for
    // writing right now; one that is missing fails to start anyway.
    if (error != 2 && error != 3) check.refusal = u"n\u00E3o p\u00F4de ser aberto sem dividir a grava\u00E7\u00E3o (erro " +
                                                   support::Digits(error, 0) + u")";
    return check;
  }
  auto refuse = [&](std::u16string why) {
    check.held.reset();
    check.refusal = std::move(why);
    return std::move(check);
  };
  auto security = check.held->Security(error);
  if (!security) return refuse(u"as regras de acesso do arquivo n\u00E3o puderam ser lidas (erro " +
                               support::Digits(error, 0) + u")");
  if (auto why = UntrustedChange(*security, Guards::Program, u"o arquivo", own); !why.empty()) return refuse(why);

  // The folders of the path it is started by and of where it really lies.
  std::vector<std::u16string> folders = FoldersAbove(path);
  if (auto facts = check.held->Facts(error)) {
    for (auto& f : FoldersAbove(facts->finalPath)) {
      bool known = false;
      for (const auto& g : folders) known = known || support::UpperCase(g) == support::UpperCase(f);
      if (!known) folders.push_back(f);
    }
  }
  const std::u16string nearest = folders.empty() ? std::u16string() : support::UpperCase(folders.front());
  for (const auto& folder : folders) {
    auto rules = files.ReadSecurity(folder, error);
    if (!rules) {
      return refuse(u"as regras de acesso da pasta " + folder + u" n\u00E3o puderam ser lidas (erro " +
                    support::Digits(error, 0) + u")");
    }
    const Guards guards = support::UpperCase(folder) == nearest ? Guards::ItsFolder : Guards::FolderAbove;
    if (auto why = UntrustedChange(*rules, guards, u"a pasta " + folder, own); !why.empty()) return refuse(why);
  }
  return check;
}

void AnnounceRefusal(const RefusedProgram& refused) {
  support::WriteLine(u"N\u00E3o executado " + refused.path + u": outro usu\u00E1rio pode troc\u00E1-lo (" +
                     refused.reason + u")");
  if (Listener()) Listener()(refused);
}

ScopedRefusalListener::ScopedRefusalListener(std::function<void(const RefusedProgram&)> listener)
    : saved_(std::move(Listener())) {
  Listener() = std::move(listener);
}

ScopedRefusalListener::~ScopedRefusalListener() { Listener() = std::move(saved_); }
