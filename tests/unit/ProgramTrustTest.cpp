// Programs started as SYSTEM: an uninstaller or service tool that a
// standard user could have replaced is not started, and stays for a person.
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
      {"a file users may write", Owned({system, {Kind::Allow, u"S-1-5-32-545", 0x40000000, false}}),
       Guards::Program, u"Usu\u00E1rios (S-1-5-32-545) pode gravar na pasta C:\\X"},
      {"a folder above whose content users may delete",
       Owned({system, {Kind::Allow, kAuthenticated, 0x1200A9 | 0x40, false}}), Guards::FolderAbove,
       u"Usu\u00E1rios autenticados (S-1-5-11) pode excluir ou renomear o que est\u00E1 na pasta C:\\X"},
      {"a folder above whose rules users may change", Owned({{Kind::Allow, u"S-1-1-0", 0x40000, false}}),
       Guards::FolderAbove, u"Todos (S-1-1-0) pode mudar o dono ou as regras de acesso da pasta C:\\X"},
      {"C:\\ itself: users may add folders there", Owned({system, {Kind::Allow, kAuthenticated, 0x1200AD, false}}),
       Guards::FolderAbove, u""},
      {"rules only passed on, and creator-owner", Owned({system, {modify.kind, kAuthenticated, 0x1301BF, true},
                                                          {Kind::Allow, u"S-1-3-0", 0x10000000, false}}),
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
    EXPECT_EQ(UntrustedChange(c.security, c.guards, u"a pasta C:\\X", kOwn), c.refusal);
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
    os.files.Find(kOpen)->security = Owned({{Kind::Allow, u"S-1-5-18", 0x1F01FF, false},
                                            {Kind::Allow, kAuthenticated, 0x1301BF, false}});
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
  const std::string reason = "Usu\xC3\xA1rios autenticados (S-1-5-11) pode criar arquivos na pasta "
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
  EXPECT_NE(os.console.output.find(u"[PLANEJADO] Permanece a instala\u00E7\u00E3o de " + kShown +
                                   u"unins000.exe, que n\u00E3o foi executado porque outro usu\u00E1rio pode troc\u00E1-lo: " +
                                   kReason),
            std::u16string::npos)
      << platform::ToUtf8(os.console.output);
  EXPECT_TRUE(os.processes.creations.empty());
}

}  // namespace
