// What the operator is told of the Firebird a run leaves behind: the
// preview's lines and exit code, and the report's members, against the fake
// Windows.
#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

using platform::fake::FakeRegistry;

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

constexpr char16_t kInstances[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr char16_t kEntry[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FBDBServer_3_0_is1";

class RemainsReportTest : public FakeTest {
 protected:
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    os.environment.Set(u"SystemRoot", u"C:\\Windows");
  }
  // A second server in a folder of its own, outside Program Files: a
  // service that starts it with Windows, its uninstall entry and its
  // instance registration. Nothing a run works on.
  void AddSecondServer() {
    os.files.AddFile(u"D:\\Firebird\\firebird.exe");
    os.services.services.push_back({u"FirebirdServerSegunda", u"Firebird Server - Segunda",
                                    u"\"D:\\Firebird\\firebird.exe\" -s Segunda", platform::kServiceAutoStart,
                                    platform::kServiceRunning});
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"DisplayName", u"Firebird 3.0.7 (Win32)",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"DisplayVersion", u"3.0.7",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"InstallLocation", u"D:\\Firebird\\",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"UninstallString", u"\"D:\\Firebird\\unins000.exe\"",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"Segunda", u"D:\\Firebird\\");
  }
};

TEST_F(RemainsReportTest, PlanListsWhatRemainsAfterItsSummaryAndExitsFourForAServer) {
  AddSecondServer();
  os.files.AddFile(u"C:\\Windows\\SysWOW64\\fbclient.dll");
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 4);
  EXPECT_EQ(os.console.output,
            U("[PLANEJADO] Nenhuma alteração prevista.\r\n"
              "[PLANEJADO] Permanece o serviço FirebirdServerSegunda (\"Firebird Server - Segunda\"), início "
              "automático, em execução: \"D:\\Firebird\\firebird.exe\" -s Segunda\r\n"
              "[PLANEJADO] Permanece a entrada de desinstalação \"Firebird 3.0.7 (Win32)\" versão 3.0.7 (registro de "
              "32 bits, FBDBServer_3_0_is1), pasta D:\\Firebird\\, desinstalador \"D:\\Firebird\\unins000.exe\"\r\n"
              "[PLANEJADO] Permanece a instância registrada Segunda (registro de 64 bits): D:\\Firebird\\ (a pasta "
              "existe)\r\n"
              "[PLANEJADO] Permanece a biblioteca cliente C:\\Windows\\SysWOW64\\fbclient.dll (não é um "
              "servidor)\r\n"));
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.processes.terminations.empty());

  os.console.output.clear();
  os.console.error.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), 4);
  const std::string json = platform::ToUtf8(os.console.output);
  for (const char* part : {R"("kind": "service")", R"("startType": "auto")", R"("state": "running")",
                           R"("kind": "uninstallEntry")", R"("registryView": "32")", R"("key": "FBDBServer_3_0_is1")",
                           R"("kind": "instance")", R"("folderExists": true)", R"("kind": "clientLibrary")",
                           R"("serverRemains": true)", R"("changed": false)", R"("exitCode": 4)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // The lines went to standard error with the run's own.
  EXPECT_NE(os.console.error.find(U("[PLANEJADO] Permanece o serviço FirebirdServerSegunda")), std::u16string::npos);
}

TEST_F(RemainsReportTest, PlanExitCodeSaysChangesFirstThenAServerThenClean) {
  struct Case {
    const char* what;
    void (*prepare)(platform::fake::FakeWindows&);
    int exit;
  } cases[] = {
      {"nothing at all", [](platform::fake::FakeWindows&) {}, 0},
      {"client libraries alone",
       [](platform::fake::FakeWindows& os) {
         os.files.AddFile(u"C:\\Windows\\System32\\fbclient.dll");
         os.files.AddFile(u"C:\\Windows\\SysWOW64\\gds32.dll");
       },
       0},
      {"an instance whose folder is gone",
       [](platform::fake::FakeWindows& os) {
         os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"C:\\Fb\\");
       },
       0},
      {"server programs in a folder without an uninstaller",
       [](platform::fake::FakeWindows& os) { os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe"); },
       4},
      {"a stopped, disabled service",
       [](platform::fake::FakeWindows& os) {
         os.services.services.push_back({u"FbGuard", u"Firebird Guardian", u"C:\\fb\\bin\\fbguard.exe",
                                         platform::kServiceDisabled, platform::kServiceStopped});
       },
       4},
      {"a server and work to do",
       [](platform::fake::FakeWindows& os) {
         os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe");
         os.processes.Run(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe");
       },
       3},
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows machine;
    machine.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    machine.environment.Set(u"SystemRoot", u"C:\\Windows");
    c.prepare(machine);
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.exit) << c.what;
  }
}

TEST_F(RemainsReportTest, ARunKeepsItsLinesAndExitCodeAndItsReportSaysWhatRemains) {
  AddSecondServer();
  const std::u16string fb = u"C:\\Program Files\\Firebird\\Fb3\\";
  os.files.AddFile(fb + u"firebird.exe");

  EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FB3\\\r\n");
  EXPECT_EQ(os.services.lists, 0);  // nobody would be told: not looked for

  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  for (const char* part : {R"("mode": "run")", R"("kind": "service")", R"("kind": "uninstallEntry")",
                           R"("kind": "instance")", R"("kind": "serverProgram")",
                           R"("path": "C:\\PROGRAM FILES\\FIREBIRD\\FB3\\firebird.exe")", R"("serverRemains": true)",
                           R"("exitCode": 0)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // Nothing of it was touched.
  EXPECT_TRUE(os.files.FileExists(u"D:\\Firebird\\firebird.exe"));
  EXPECT_TRUE(os.files.FileExists(fb + u"firebird.exe"));
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_EQ(os.console.error.find(U("Permanece")), std::u16string::npos);
}

// The search reads what installers and administrators wrote; a failure in
// it must not let a preview call the machine clean.
TEST_F(RemainsReportTest, APreviewThatCouldNotLookForRemainsExitsOne) {
  struct FailingServices final : platform::Services {
    std::optional<std::vector<platform::ServiceEntry>> List() override { throw std::bad_alloc(); }
  } failing;
  platform::Platform areas = os.Areas();
  areas.services = &failing;
  platform::ScopedPlatform installed(areas);
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 1);
  EXPECT_EQ(os.console.output.find(U("[PLANEJADO] Nenhuma")), std::u16string::npos);
  EXPECT_NE(os.console.error.find(u"bad_alloc"), std::u16string::npos) << platform::ToUtf8(os.console.error);

  // A run keeps its own exit code; its report says nothing remains it could see.
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  EXPECT_NE(platform::ToUtf8(os.console.output).find(R"("remains": [])"), std::string::npos);
}

}  // namespace
