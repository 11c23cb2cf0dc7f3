// Programs started as SYSTEM: an uninstaller or service tool that a
// standard user could have replaced is not started, and stays for a person.
#include <functional>

#include "TestFake.h"
#include "files/ProgramTrust.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "program/Run.h"

namespace {

using platform::AccessRule;
using platform::EntrySecurity;
using platform::fake::FakeProgram;
using Kind = AccessRule::Kind;

constexpr const char16_t* kOwn = u"S-1-5-21-0-0-0-1000";
constexpr const char16_t* kAdmins = u"S-1-5-32-544";
constexpr const char16_t* kAuthenticated = u"S-1-5-11";

EntrySecurity Owned(std::vector<AccessRule> rules, std::u16string owner = kAdmins) {
  return EntrySecurity{std::move(owner), true, std::move(rules)};
}

TEST(ProgramTrustTest, OnlyTrustedAccountsMayChangeOrReplaceTheProgram) {
  platform::fake::FakeWindows machine;  // where accounts are asked about: none is an administrator
  const AccessRule system{Kind::Allow, u"S-1-5-18", 0x1F01FF, false};
  const AccessRule admins{Kind::Allow, kAdmins, 0x10000000, false};  // GENERIC_ALL
  const AccessRule usersRead{Kind::Allow, u"S-1-5-32-545", 0x1200A9, false};
  const AccessRule modify{Kind::Allow, kAuthenticated, 0x1301BF, false};  // what C:\ passes on to folders
  struct Case {
    const char* name;
    EntrySecurity security;
    Guards guards;
    std::u16string refusal;
  } cases[] = {
      {"Program Files as Windows sets it", Owned({system, admins, usersRead}), Guards::ItsFolder, u""},
      {"what Wine reads: its user, SYSTEM, Everyone reading",
       Owned({{Kind::Allow, kOwn, 0x1F01FF, false}, system, {Kind::Allow, u"S-1-1-0", 0x1200A9, false}}, kOwn),
       Guards::Program, u""},
      {"a folder under C:\\ made by an administrator", Owned({system, admins, modify}), Guards::ItsFolder,
       u"Usu\u00E1rios autenticados (S-1-5-11) pode criar arquivos na pasta C:\\X"},
      {"a file users may write", Owned({system, {Kind::Allow, u"S-1-5-32-545", 0x40000000, false}}), Guards::Program,
       u"Usu\u00E1rios (S-1-5-32-545) pode gravar na pasta C:\\X"},
      {"a folder above whose content users may delete",
       Owned({system, {Kind::Allow, kAuthenticated, 0x1200A9 | 0x40, false}}), Guards::FolderAbove,
       u"Usu\u00E1rios autenticados (S-1-5-11) pode excluir ou renomear o que est\u00E1 na pasta C:\\X"},
      {"a folder above whose rules users may change", Owned({{Kind::Allow, u"S-1-1-0", 0x40000, false}}),
       Guards::FolderAbove, u"Todos (S-1-1-0) pode mudar o dono ou as regras de acesso da pasta C:\\X"},
      {"C:\\ itself: users may add folders there", Owned({system, {Kind::Allow, kAuthenticated, 0x1200AD, false}}),
       Guards::FolderAbove, u""},
      {"rules only passed on, and creator-owner",
       Owned({system, {modify.kind, kAuthenticated, 0x1301BF, true}, {Kind::Allow, u"S-1-3-0", 0x10000000, false}}),
       Guards::ItsFolder, u""},
      {"a deny rule does not vouch for an allow", Owned({{Kind::Deny, kAuthenticated, 0x1301BF, false}, modify}),
       Guards::ItsFolder, u"Usu\u00E1rios autenticados (S-1-5-11) pode criar arquivos na pasta C:\\X"},
      {"an owner that is a user", Owned({system}, u"S-1-5-21-1-2-3-1104"), Guards::FolderAbove,
       u"o dono da pasta C:\\X \u00E9 S-1-5-21-1-2-3-1104"},
      {"no access list", EntrySecurity{kAdmins, false, {}}, Guards::Program,
       u"a pasta C:\\X n\u00E3o tem regras de acesso (todos podem alter\u00E1-lo)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountTrust trust(kOwn);
    EXPECT_EQ(UntrustedChange(c.security, c.guards, u"a pasta C:\\X", trust), c.refusal);
  }
}

// The check on the fake machine: where the program really lies, and every
// way of failing to read it, refuses rather than passes.
class ProgramCheckTest : public FakeTest {
 public:
  const std::u16string kProgram = u"C:\\Program Files\\Firebird\\Firebird_2_5\\unins000.exe";
  platform::fake::FakeFileSystem::Node& At(const std::u16string& path) { return *os.files.Find(path); }
  void SetOwnUserSid(std::optional<std::u16string> sid) { os.processes.ownUserSid = std::move(sid); }

 protected:
  void SetUp() override { os.files.AddFile(kProgram); }
};

TEST_F(ProgramCheckTest, AJunctionMakesTheFolderWhereItReallyLiesItsOwnFolder) {
  // Program Files\Firebird\Firebird_2_5 -> D:\Fb25, where Users may add a
  // file beside the program (a DLL it would load) but delete nothing.
  os.files.AddFile(u"D:\\Fb25\\unins000.exe");
  os.files.AddLink(u"C:\\Program Files\\Firebird\\Firebird_2_5", u"D:\\Fb25");
  At(u"D:\\Fb25").security =
      Owned({{Kind::Allow, u"S-1-5-18", 0x1F01FF, false}, {Kind::Allow, u"S-1-5-32-545", 0x1200A9 | 0x2 | 0x4, false}});
  EXPECT_EQ(CheckProgram(kProgram).refusal, u"Usu\u00E1rios (S-1-5-32-545) pode criar arquivos na pasta D:\\Fb25");
}

TEST_F(ProgramCheckTest, WhatCannotBeReadOrHeldRefusesTheProgram) {
  const AccessRule system{Kind::Allow, u"S-1-5-18", 0x1F01FF, false};
  struct Case {
    const char* name;
    std::function<void(ProgramCheckTest&)> prepare;
    std::u16string refusal;
  } cases[] = {
      {"open for writing by another program", [](ProgramCheckTest& t) { t.At(t.kProgram).holdError = 32; },
       u"n\u00E3o p\u00F4de ser aberto sem dividir a grava\u00E7\u00E3o (erro 32)"},
      {"a folder whose rules cannot be read",
       [](ProgramCheckTest& t) { t.At(u"C:\\Program Files\\Firebird").securityError = 5; },
       u"as regras de acesso da pasta C:\\Program Files\\Firebird n\u00E3o puderam ser lidas (erro 5)"},
      {"the drive root: users may delete what is in it",
       [&](ProgramCheckTest& t) {
         t.At(u"C:\\").security = Owned({system, {Kind::Allow, kAuthenticated, 0x1200A9 | 0x40, false}});
       },
       u"Usu\u00E1rios autenticados (S-1-5-11) pode excluir ou renomear o que est\u00E1 na pasta C:\\"},
      {"the drive root: users may change its rules",
       [&](ProgramCheckTest& t) {
         t.At(u"C:\\").security = Owned({system, {Kind::Allow, u"S-1-1-0", 0x40000, false}});
       },
       u"Todos (S-1-1-0) pode mudar o dono ou as regras de acesso da pasta C:\\"},
      // The run's own account unknown: a rule whose SID could not be read
      // (left empty) must not pass as that account.
      {"an unreadable SID while the own account is unknown",
       [&](ProgramCheckTest& t) {
         t.SetOwnUserSid(std::nullopt);
         t.At(t.kProgram).security = Owned({system, {Kind::Allow, u"", 0x1F01FF, false}});
       },
       u"uma regra sem SID leg\u00EDvel pode gravar no arquivo"},
      {"no owner while the own account is unknown",
       [&](ProgramCheckTest& t) {
         t.SetOwnUserSid(std::nullopt);
         t.At(t.kProgram).security = Owned({system}, u"");
       },
       u"o dono do arquivo \u00E9 uma regra sem SID leg\u00EDvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os.files.AddFile(kProgram);
    c.prepare(*this);
    ProgramCheck check = CheckProgram(kProgram);
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.held, nullptr);
    EXPECT_EQ(os.files.heldPrograms, 0);
    // Back to a machine where it passes, for the next case.
    os.processes.ownUserSid = kOwn;
    for (const char16_t* path : {u"C:\\", u"C:\\Program Files\\Firebird"}) {
      At(path).security.reset();
      At(path).securityError = 0;
    }
    At(kProgram).security.reset();
    At(kProgram).holdError = 0;
    ASSERT_EQ(CheckProgram(kProgram).refusal, u"");
  }
}

// An installation made by an administrator account (with UAC off, or the
// built-in Administrator) is owned by that account, and the folder's
// creator-owner rule gives it full control.
TEST_F(ProgramCheckTest, AnAdministratorsOwnInstallationIsTrustedOnlyWhereItsTokenCannotBeSplit) {
  const std::u16string policy = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  const std::u16string builtIn = u"S-1-5-21-1-2-3-500";
  const std::u16string technician = u"S-1-5-21-1-2-3-1001";
  using Membership = platform::AccountStanding::Membership;
  struct Case {
    const char* name;
    std::u16string owner;
    platform::AccountStanding standing;
    std::optional<std::uint32_t> enableLua, filterAdministratorToken;
    bool trusted;
    AccountReason reason;
    std::u16string suffix;  // what the refusal says of the account
  } cases[] = {
      {"UAC off, a technician's administrator account",
       technician,
       {Membership::Member, false},
       0,
       std::nullopt,
       true,
       AccountReason::UacOff,
       u""},
      {"the built-in Administrator, UAC on, no Admin Approval Mode",
       builtIn,
       {Membership::Member, true},
       1,
       std::nullopt,
       true,
       AccountReason::BuiltInAdministrator,
       u""},
      {"the built-in Administrator in Admin Approval Mode",
       builtIn,
       {Membership::Member, true},
       1,
       1,
       false,
       AccountReason::TokenCanBeSplit,
       u" (membro de Administradores, mas com o UAC ligado os programas dessa conta sem eleva\u00E7\u00E3o "
       u"tamb\u00E9m podem troc\u00E1-lo)"},
      {"UAC on by default, a technician's account",
       technician,
       {Membership::Member, false},
       std::nullopt,
       std::nullopt,
       false,
       AccountReason::TokenCanBeSplit,
       u" (membro de Administradores, mas com o UAC ligado os programas dessa conta sem eleva\u00E7\u00E3o "
       u"tamb\u00E9m podem troc\u00E1-lo)"},
      {"membership undecided (domain controller out of reach)",
       technician,
       {Membership::Unknown, false},
       0,
       std::nullopt,
       false,
       AccountReason::MembershipUnknown,
       u" (n\u00E3o foi poss\u00EDvel saber se \u00E9 membro de Administradores)"},
      {"not an administrator, UAC off",
       technician,
       {Membership::NotMember, false},
       0,
       std::nullopt,
       false,
       AccountReason::NotAnAdministrator,
       u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeWindows machine;
    machine.files.AddFile(kProgram);
    machine.processes.standings[c.owner] = c.standing;
    if (c.enableLua) machine.registry.SetDword(platform::kHkeyLocalMachine, policy, u"EnableLUA", *c.enableLua);
    if (c.filterAdministratorToken) {
      machine.registry.SetDword(platform::kHkeyLocalMachine, policy, u"FilterAdministratorToken",
                                *c.filterAdministratorToken);
    }
    const EntrySecurity made = Owned({{Kind::Allow, u"S-1-5-18", 0x1F01FF, false},
                                      {Kind::Allow, kAdmins, 0x1F01FF, false},
                                      {Kind::Allow, c.owner, 0x1F01FF, false}},  // from CREATOR OWNER
                                     c.owner);
    machine.files.Find(kProgram)->security = made;
    machine.files.Find(u"C:\\Program Files\\Firebird\\Firebird_2_5")->security = made;
    ProgramCheck check = CheckProgram(kProgram);
    EXPECT_EQ(check.refusal, c.trusted ? u"" : u"o dono do arquivo \u00E9 " + c.owner + c.suffix);
    ASSERT_EQ(check.accounts.size(), 1u);
    EXPECT_EQ(check.accounts[0].sid, c.owner);
    EXPECT_EQ(check.accounts[0].program, kProgram);
    EXPECT_EQ(check.accounts[0].trusted, c.trusted);
    EXPECT_EQ(check.accounts[0].reason, c.reason);
    // Asked once however many rules name it.
    EXPECT_EQ(machine.processes.standingQueries, 1);
  }
}

// Two installations: one under Program Files as Windows protects it, and
// one whose folder any signed-in user may change, as C:\ passes on to what
// an administrator makes there.
class UntrustedProgramTest : public FakeTest {
 protected:
  const std::u16string kSafe = u"C:\\Program Files\\Firebird\\Firebird_3_0\\";
  const std::u16string kOpen = u"C:\\Program Files\\Firebird\\PDV\\";
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.processes.AddProgram(kOpen + u"unins000.exe", FakeProgram::Window(300, 1500));
    os.files.AddFile(kOpen + u"instsvc.exe");
    os.files.Find(kOpen)->security =
        Owned({{Kind::Allow, u"S-1-5-18", 0x1F01FF, false}, {Kind::Allow, kAuthenticated, 0x1301BF, false}});
  }
  // As the run names the folder: upper-cased by its search.
  const std::u16string kShown = u"C:\\PROGRAM FILES\\FIREBIRD\\PDV\\";
  const std::u16string kReason =
      u"Usu\u00E1rios autenticados (S-1-5-11) pode criar arquivos na pasta C:\\PROGRAM FILES\\FIREBIRD\\PDV";
};

TEST_F(UntrustedProgramTest, IsNotStartedIsSaidAndStaysForAPerson) {
  os.processes.AddProgram(kSafe + u"unins000.exe", FakeProgram::Window(300, 1500));
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  // The protected one ran; neither program of the open one started.
  ASSERT_EQ(os.processes.creations.size(), 1u);
  EXPECT_EQ(os.processes.creations[0].start.commandLine,
            u"\"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\unins000.exe\" /SILENT /SUPPRESSMSGBOXES /NORESTART");
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  const std::u16string line = u"N\u00E3o executado " + kShown + u"unins000.exe" +
                              u": outro usu\u00E1rio pode troc\u00E1-lo (" + kReason + u")\r\n";
  EXPECT_NE(os.console.error.find(line), std::u16string::npos) << platform::ToUtf8(os.console.error);
  // A folder the run leaves as it is gets no service stop: its tool is not
  // even looked at.
  EXPECT_EQ(os.console.error.find(u"instsvc.exe"), std::u16string::npos) << platform::ToUtf8(os.console.error);
  const std::string json = platform::ToUtf8(os.console.output);
  const std::string reason =
      "Usu\xC3\xA1rios autenticados (S-1-5-11) pode criar arquivos na pasta "
      "C:\\\\PROGRAM FILES\\\\FIREBIRD\\\\PDV";
  // The uninstaller's action says it was refused and why; the program stays.
  const std::string refused = "\"refused\": \"" + reason + "\"";
  const size_t first = json.find(refused);
  ASSERT_NE(first, std::string::npos) << json;
  EXPECT_EQ(json.find(refused, first + 1), std::string::npos) << json;
  for (const std::string& part : {std::string("\"kind\": \"untrustedProgram\""), std::string("\"server\": true"),
                                  "\"reason\": \"" + reason + "\"", std::string("\"serverRemains\": true")}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

TEST_F(UntrustedProgramTest, APreviewWithNothingElseToDoNeedsAPerson) {
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 4);
  EXPECT_NE(os.console.output.find(
                u"[PLANEJADO] Permanece a instala\u00E7\u00E3o de " + kShown +
                u"unins000.exe, que n\u00E3o foi executado porque outro usu\u00E1rio pode troc\u00E1-lo: " + kReason),
            std::u16string::npos)
      << platform::ToUtf8(os.console.output);
  EXPECT_TRUE(os.processes.creations.empty());
}

// A till whose Firebird a technician installed with an administrator
// account: with UAC off it is removed, with UAC on a person must look, and
// both the line and the report say which account and why.
TEST_F(UntrustedProgramTest, AnAdministratorOwnedInstallationIsStartedOnlyWithUacOff) {
  const std::u16string technician = u"S-1-5-21-7-8-9-1001";
  const std::u16string folder = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  os.processes.AddProgram(folder + u"unins000.exe", FakeProgram::Window(300, 1500));
  os.processes.standings[technician] = {platform::AccountStanding::Membership::Member, false};
  os.files.Find(folder)->security =
      Owned({{Kind::Allow, u"S-1-5-18", 0x1F01FF, false}, {Kind::Allow, technician, 0x1F01FF, false}}, technician);
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  EXPECT_TRUE(os.processes.creations.empty());
  const std::u16string reason = u"o dono da pasta C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5 \u00E9 " + technician +
                                u" (membro de Administradores, mas com o UAC ligado os programas dessa conta sem "
                                u"eleva\u00E7\u00E3o tamb\u00E9m podem troc\u00E1-lo)";
  EXPECT_NE(os.console.error.find(u"N\u00E3o executado C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe: "
                                  u"outro usu\u00E1rio pode troc\u00E1-lo (" +
                                  reason + u")\r\n"),
            std::u16string::npos)
      << platform::ToUtf8(os.console.error);
  const std::string json = platform::ToUtf8(os.console.output);
  EXPECT_NE(json.find("\"account\": \"S-1-5-21-7-8-9-1001\",\n      \"trusted\": false,\n      \"why\": "
                      "\"tokenCanBeSplit\""),
            std::string::npos)
      << json;

  os.registry.SetDword(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                       u"EnableLUA", 0);
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  ASSERT_EQ(os.processes.creations.size(), 1u);
  EXPECT_EQ(os.processes.creations[0].start.commandLine,
            u"\"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\unins000.exe\" /SILENT /SUPPRESSMSGBOXES /NORESTART");
  EXPECT_NE(platform::ToUtf8(os.console.output).find("\"trusted\": true,\n      \"why\": \"uacOff\""),
            std::string::npos)
      << platform::ToUtf8(os.console.output);
}

}  // namespace
