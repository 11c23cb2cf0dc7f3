// The program check against the access rules Windows really puts on its
// folders. Wine keeps no rules on files, but its security-descriptor
// functions are real: each rule set is parsed from its SDDL text there, read
// by the same code that reads a file's rules, and judged by the same code
// that judges a program before it is started.
//
// Every rule set below comes from a published listing of that folder, named
// beside it and turned into SDDL entry by entry (icacls: F is FA, M is
// 0x1301bf, RX is 0x1200a9, (GR,GE) is GRGX; (OI)(CI)(IO) is OICIIO). A
// folder or file made below one of them gets its rules by applying Windows'
// inheritance rules to its parent's, not by typing them: Wine's
// CreatePrivateObjectSecurityEx applies no inheritance (it returns an owner
// of Everyone and no DACL), so the step is ours, written from the "ACE
// inheritance rules" of the access-control documentation.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "files/ProgramTrust.h"
#include "platform/Platform.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ProgramTrustWin32.h"

namespace {

using platform::win32::W;

constexpr const wchar_t* kTrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// C:\ on Windows 10: the DISA Windows 10 STIG's check text of the default
// rules of the system drive's root, quoted in
// https://github.com/mitre/microsoft-windows-10-stig-baseline/issues/22 :
//   BUILTIN\Administrators:(OI)(CI)(F)  BUILTIN\Users:(OI)(CI)(RX)
//   NT AUTHORITY\Authenticated Users:(AD)
//   NT AUTHORITY\Authenticated Users:(OI)(CI)(IO)(M)  NT AUTHORITY\SYSTEM:(OI)(CI)(F)
// (and a mandatory label, which lies in the SACL). icacls shows no owner;
// Windows 10 shows TrustedInstaller, and SYSTEM or Administrators would be
// judged the same.
const std::wstring kDriveRoot = std::wstring(L"O:") + kTrustedInstaller +
                                L"D:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;0x1301bf;;;AU)"
                                L"(A;OICI;FA;;;SY)";

// C:\Program Files on Windows 10: the icacls grants of the "FixPerms"
// script that restores its default rules, https://pastebin.com/d6tbqWN7 :
//   TrustedInstaller:(F), (CI)(IO)(F); SYSTEM:(M), (OI)(CI)(IO)(F);
//   Administrators:(M), (OI)(CI)(IO)(F); Users:(RX), (OI)(CI)(IO)(GR,GE);
//   CREATOR OWNER:(OI)(CI)(IO)(F); ALL APPLICATION PACKAGES and ALL
//   RESTRICTED APPLICATION PACKAGES: (RX), (OI)(CI)(IO)(GR,GE).
// Owner TrustedInstaller, as the script sets it back.
const std::wstring kProgramFiles =
    std::wstring(L"O:") + kTrustedInstaller + L"D:PAI(A;;FA;;;" + kTrustedInstaller + L")(A;CIIO;FA;;;" +
    kTrustedInstaller +
    L")(A;;0x1301bf;;;SY)(A;OICIIO;FA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;FA;;;BA)(A;;0x1200a9;;;BU)"
    L"(A;OICIIO;GRGX;;;BU)(A;OICIIO;FA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)(A;OICIIO;GRGX;;;S-1-15-2-1)"
    L"(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GRGX;;;S-1-15-2-2)";

// C:\ProgramData on Windows 10: "accesschk -dl C:\ProgramData",
// https://pastebin.com/kf7ZLSM0 : owner SYSTEM, protected; SYSTEM and
// Administrators (OI)(CI) FILE_ALL_ACCESS; CREATOR OWNER (OI)(CI)(IO)
// GENERIC_ALL; Users (OI)(CI) list, read attributes and EAs, traverse,
// synchronize, read control (0x1200a9); Users (CI) add file, add
// subdirectory, write attributes and EAs (0x116).
const std::wstring kProgramData =
    L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)";

// A user's profile folder on Windows 10: "icacls $env:userprofile",
// https://pastebin.com/BngqwtJA : SYSTEM, Administrators and the user
// (OI)(CI)(F). The profile is its user's own (icacls shows no owner).
constexpr const wchar_t* kProfileUser = L"S-1-5-21-1111111111-2222222222-3333333333-1002";
const std::wstring kProfile =
    std::wstring(L"O:") + kProfileUser + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + kProfileUser + L")";

constexpr const wchar_t* kTechnician = L"S-1-5-21-1111111111-2222222222-3333333333-1001";

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// A folder's or file's security descriptor, absolute, with its own buffers.
class Descriptor {
 public:
  static Descriptor FromSddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR parsed = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &parsed, nullptr))
        << GetLastError();
    std::unique_ptr<void, LocalFreeDeleter> owned(parsed);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(parsed, &owner, &defaulted);
    GetSecurityDescriptorDacl(parsed, &present, &dacl, &defaulted);
    Descriptor d;
    d.SetOwner(owner);
    d.acl_.assign(reinterpret_cast<BYTE*>(dacl), reinterpret_cast<BYTE*>(dacl) + dacl->AclSize);
    d.Seal();
    return d;
  }

  // What Windows gives a folder (or file) made in this one by `creator`,
  // who supplies no rules of its own: each inheritable entry applies to
  // it (CREATOR OWNER becoming the creator, generic rights mapped), and
  // entries that go on inheriting are kept for what is made further in.
  Descriptor Child(const wchar_t* creator, bool folder) const {
    PSID creatorSid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(creator, &creatorSid));
    std::unique_ptr<void, LocalFreeDeleter> ownedSid(creatorSid);
    Descriptor d;
    d.SetOwner(creatorSid);
    d.acl_.assign(acl_.size() * 3 + 64, 0);
    auto* acl = reinterpret_cast<PACL>(d.acl_.data());
    EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(d.acl_.size()), ACL_REVISION));
    auto* parentAcl = reinterpret_cast<PACL>(const_cast<BYTE*>(acl_.data()));
    BYTE creatorOwnerSid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof creatorOwnerSid;
    CreateWellKnownSid(WinCreatorOwnerSid, nullptr, creatorOwnerSid, &size);
    GENERIC_MAPPING files{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    for (DWORD i = 0; i < parentAcl->AceCount; ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(parentAcl, i, reinterpret_cast<void**>(&header))) continue;
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      const BYTE flags = header->AceFlags;
      PSID sid = &ace->SidStart;
      const bool creatorOwner = EqualSid(sid, creatorOwnerSid);
      auto add = [&](BYTE newFlags, ACCESS_MASK mask, PSID who) {
        newFlags |= INHERITED_ACE;
        const BOOL ok = header->AceType == ACCESS_ALLOWED_ACE_TYPE
                            ? AddAccessAllowedAceEx(acl, ACL_REVISION, newFlags, mask, who)
                            : AddAccessDeniedAceEx(acl, ACL_REVISION, newFlags, mask, who);
        EXPECT_TRUE(ok) << GetLastError();
      };
      auto effective = [&]() {
        ACCESS_MASK mask = ace->Mask;
        MapGenericMask(&mask, &files);
        mask &= ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
        add(0, mask, creatorOwner ? creatorSid : sid);
      };
      if (!folder) {
        if (flags & OBJECT_INHERIT_ACE) effective();
        continue;
      }
      const BYTE inherit = flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
      if (flags & CONTAINER_INHERIT_ACE) {
        effective();
        // Passed on further, unless it stops here: as given, only for
        // what is made inside.
        if ((flags & NO_PROPAGATE_INHERIT_ACE) == 0) add(inherit | INHERIT_ONLY_ACE, ace->Mask, sid);
      } else if ((flags & OBJECT_INHERIT_ACE) && (flags & NO_PROPAGATE_INHERIT_ACE) == 0) {
        add(OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, ace->Mask, sid);  // for the files inside
      }
    }
    d.Seal();
    return d;
  }

  platform::EntrySecurity Read() const {
    return platform::win32::SecurityOfDescriptor(const_cast<SECURITY_DESCRIPTOR*>(&descriptor_));
  }

 private:
  void SetOwner(PSID owner) {
    owner_.assign(reinterpret_cast<BYTE*>(owner), reinterpret_cast<BYTE*>(owner) + GetLengthSid(owner));
  }
  void Seal() {
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE);
    SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_.data()), FALSE);
  }

  std::vector<BYTE> owner_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};

 public:
  Descriptor() = default;
  Descriptor(const Descriptor& other) : owner_(other.owner_), acl_(other.acl_) { Seal(); }
  Descriptor& operator=(const Descriptor&) = delete;
};

// The machine the judging asks about accounts: which are administrators,
// and whether UAC is on.
class Machine final : public platform::Processes, public platform::Registry {
 public:
  Machine(std::map<std::u16string, platform::AccountStanding> standings, std::optional<std::uint32_t> enableLua)
      : standings_(std::move(standings)), enableLua_(enableLua), inner_(platform::Procs()) {
    platform::Platform areas = platform::Current();
    areas.processes = this;
    areas.registry = this;
    installed_ = std::make_unique<platform::ScopedPlatform>(areas);
  }
  platform::AccountStanding StandingOf(const std::u16string& sid) override {
    auto found = standings_.find(sid);
    return found != standings_.end() ? found->second
                                     : platform::AccountStanding{platform::AccountStanding::Membership::NotMember};
  }
  std::unique_ptr<platform::RegistryKey> OpenKey(std::uint32_t, const std::u16string&, std::uint32_t,
                                                 std::uint32_t* error) override {
    if (!enableLua_) {
      if (error) *error = 2;
      return nullptr;
    }
    return std::make_unique<PolicyKey>(*enableLua_);
  }
  // The rest as the real machine answers.
  std::unique_ptr<platform::Process> Create(const platform::ProcessStart& s) override { return inner_.Create(s); }
  bool IsStartableProgram(const std::u16string& p) override { return inner_.IsStartableProgram(p); }
  std::uint32_t ShellExecuteFile(const platform::ShellLaunch& l) override { return inner_.ShellExecuteFile(l); }
  std::optional<std::vector<platform::ProcessEntry>> Snapshot() override { return inner_.Snapshot(); }
  std::unique_ptr<platform::Process> Open(std::uint32_t pid, std::uint32_t a) override { return inner_.Open(pid, a); }
  bool AdjustOwnPrivilege(const std::u16string& n, bool e) override { return inner_.AdjustOwnPrivilege(n, e); }
  std::optional<std::u16string> OwnUserSid() override { return inner_.OwnUserSid(); }
  std::uint32_t CurrentThreadId() override { return inner_.CurrentThreadId(); }

 private:
  class PolicyKey final : public platform::RegistryKey {
   public:
    explicit PolicyKey(std::uint32_t enableLua) : enableLua_(enableLua) {}
    std::optional<platform::RegistryValue> Query(const std::u16string& name) override {
      if (name != u"EnableLUA") return std::nullopt;
      return platform::RegistryValue{platform::kRegDword, {static_cast<std::uint8_t>(enableLua_), 0, 0, 0}};
    }
    std::vector<std::u16string> SubKeyNames() override { return {}; }
    std::vector<std::u16string> ValueNames() override { return {u"EnableLUA"}; }

   private:
    std::uint32_t enableLua_;
  };

  std::map<std::u16string, platform::AccountStanding> standings_;
  std::optional<std::uint32_t> enableLua_;
  platform::Processes& inner_;
  std::unique_ptr<platform::ScopedPlatform> installed_;
};

// One object on the program's way: its rules, what they guard, its name.
struct Step {
  Descriptor rules;
  Guards guards;
  std::u16string what;
};

// Judged as a program is before it starts: the file, its folder, then the
// folders above, nearest first; the first reason to refuse, or "".
std::u16string Verdict(const std::vector<Step>& way, AccountTrust& trust) {
  for (const auto& step : way) {
    if (auto why = UntrustedChange(step.rules.Read(), step.guards, step.what, trust); !why.empty()) return why;
  }
  return {};
}

// A Firebird installation at `folders` below `top` (nearest last), made by
// `creator`, and its uninstaller: the way from the program up to `top`'s
// parent chain `above` (nearest first).
std::vector<Step> Installation(const Descriptor& top, const std::u16string& topName,
                               const std::vector<std::u16string>& folders, const wchar_t* creator,
                               std::vector<Step> above = {}) {
  std::vector<Step> way;
  std::vector<Descriptor> made{top};
  std::vector<std::u16string> names{topName};
  for (const auto& folder : folders) {
    made.push_back(made.back().Child(creator, true));
    names.push_back(names.back() + u"\\" + folder);
  }
  way.push_back({made.back().Child(creator, false), Guards::Program, u"o arquivo"});
  for (size_t i = made.size(); i-- > 0;) {
    way.push_back({made[i], i + 1 == made.size() ? Guards::ItsFolder : Guards::FolderAbove, u"a pasta " + names[i]});
  }
  for (auto& step : above) way.push_back(std::move(step));
  return way;
}

TEST(ProgramTrustRulesWin32, RealRuleSetsParseIntoTheirEntries) {
  // As Windows 10 shows them: 13 entries on Program Files, 5 on C:\.
  EXPECT_EQ(Descriptor::FromSddl(kProgramFiles).Read().rules.size(), 13u);
  const auto root = Descriptor::FromSddl(kDriveRoot).Read();
  ASSERT_EQ(root.rules.size(), 5u);
  EXPECT_EQ(root.owner, platform::win32::U(kTrustedInstaller));
  EXPECT_EQ(root.rules[3].sid, u"S-1-5-11");
  EXPECT_EQ(root.rules[3].mask, 0x1301BFu);
  EXPECT_TRUE(root.rules[3].inheritOnly);
  // What a folder made in C:\ gets: Authenticated Users' modify right
  // applies to it, and still passes on.
  const auto made = Descriptor::FromSddl(kDriveRoot).Child(L"S-1-5-32-544", true).Read();
  EXPECT_EQ(made.owner, u"S-1-5-32-544");
  bool modify = false;
  bool passedOn = false;
  for (const auto& rule : made.rules) {
    modify = modify || (rule.sid == u"S-1-5-11" && rule.mask == 0x1301BF && !rule.inheritOnly);
    passedOn = passedOn || (rule.sid == u"S-1-5-11" && rule.inheritOnly);
    EXPECT_FALSE(rule.sid == u"S-1-5-11" && rule.mask == 0x4) << "the root's own add-folder right is not inherited";
  }
  EXPECT_TRUE(modify);
  EXPECT_TRUE(passedOn);
}

TEST(ProgramTrustRulesWin32, EachFolderOfWindowsGetsTheVerdictAnAdministratorWouldGive) {
  using Membership = platform::AccountStanding::Membership;
  const std::u16string technician = platform::win32::U(kTechnician);
  const std::u16string profileUser = platform::win32::U(kProfileUser);
  const Descriptor root = Descriptor::FromSddl(kDriveRoot);
  const Descriptor programFiles = Descriptor::FromSddl(kProgramFiles);
  const Descriptor programData = Descriptor::FromSddl(kProgramData);
  const Descriptor profile = Descriptor::FromSddl(kProfile);
  auto rootAbove = [&] { return std::vector<Step>{{root, Guards::FolderAbove, u"a pasta C:\\"}}; };
  const std::u16string splitToken =
      u" (membro de Administradores, mas com o UAC ligado os programas dessa conta "
      u"sem eleva\u00E7\u00E3o tamb\u00E9m podem troc\u00E1-lo)";
  struct Row {
    const char* name;
    std::vector<Step> way;
    std::optional<std::uint32_t> enableLua;  // nothing: not set, which is UAC on
    std::u16string verdict;
  } rows[] = {
      {"Program Files\\Firebird\\Firebird_2_5, installed elevated (owner Administrators)",
       Installation(programFiles, u"C:\\Program Files", {u"Firebird", u"Firebird_2_5"}, L"S-1-5-32-544", rootAbove()),
       std::nullopt, u""},
      {"the same installed by a technician's administrator account with UAC off",
       Installation(programFiles, u"C:\\Program Files", {u"Firebird", u"Firebird_2_5"}, kTechnician, rootAbove()), 0,
       u""},
      {"the same with UAC on: the technician's unelevated programs own it too",
       Installation(programFiles, u"C:\\Program Files", {u"Firebird", u"Firebird_2_5"}, kTechnician, rootAbove()), 1,
       u"o dono do arquivo \u00E9 " + technician + splitToken},
      {"C:\\PDV\\Firebird made by an administrator under C:\\",
       Installation(root, u"C:", {u"PDV", u"Firebird"}, L"S-1-5-32-544"), std::nullopt,
       u"Usu\u00E1rios autenticados (S-1-5-11) pode gravar no arquivo"},
      {"ProgramData\\Firebird made by an administrator: users may add files there",
       Installation(programData, u"C:\\ProgramData", {u"Firebird"}, L"S-1-5-32-544", rootAbove()), std::nullopt,
       u"Usu\u00E1rios (S-1-5-32-545) pode criar arquivos na pasta C:\\ProgramData\\Firebird"},
      {"a Firebird in a user's profile, owned by that user",
       Installation(profile, u"C:\\Users\\joao", {u"Firebird"}, kProfileUser), std::nullopt,
       u"o dono do arquivo \u00E9 " + profileUser},
      {"C:\\ itself as a folder above: users may add folders, not change or remove others'", rootAbove(), std::nullopt,
       u""},
      {"C:\\ itself as the program's own folder: users may not add files there",
       {{root, Guards::ItsFolder, u"a pasta C:\\"}},
       std::nullopt,
       u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Machine machine({{technician, {Membership::Member, false}}, {profileUser, {Membership::NotMember, false}}},
                    row.enableLua);
    AccountTrust trust(u"S-1-5-21-0-0-0-1000");
    EXPECT_EQ(Verdict(row.way, trust), row.verdict);
  }
}

}  // namespace
