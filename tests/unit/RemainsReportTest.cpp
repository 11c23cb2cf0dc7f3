// What the operator is told of the Firebird a run leaves behind: the
// preview's lines and exit code, and the report's members, against the fake
// Windows.
#include <functional>
#include <regex>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "program/RemainsReport.h"

namespace {

using platform::fake::FakeRegistry;

// Expected texts hold accented Portuguese, so they are written as UTF-8 literals and converted
// here to the UTF-16 that the fake console stores.
std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

// Each value under this key registers one instance: the value's name is the instance and its data
// is the folder. The tests write it without naming a registry view, and the preview then reports
// it as the 64-bit registry.
constexpr char16_t kInstances[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
// The last component, FBDBServer_3_0_is1, is what the preview line and the report's "key" member
// show, so the expected texts change with it.
constexpr char16_t kEntry[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FBDBServer_3_0_is1";

// Gives each test a fake machine with just the two variables the search needs to find its folders.
// Tests that build further machines of their own must set both again, because SetUp fills only os.
class RemainsReportTest : public FakeTest {
 protected:
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    // Client libraries are looked for in the system folders below SystemRoot; without this
    // variable the fbclient.dll cases would find nothing.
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
    // The entry goes into the 32-bit view on purpose, while the instance below uses the default
    // one. The expected lines can then tell "registro de 32 bits" from "registro de 64 bits".
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"DisplayName", u"Firebird 3.0.7 (Win32)",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"DisplayVersion", u"3.0.7", FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"InstallLocation", u"D:\\Firebird\\",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kEntry, u"UninstallString", u"\"D:\\Firebird\\unins000.exe\"",
                          FakeRegistry::View::Bits32);
    os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"Segunda", u"D:\\Firebird\\");
  }
};

// Compares the whole preview output, so it fixes the order of the lines as well as their words:
// the summary, then service, uninstall entry, instance and client library. Exit code 4 means that
// the run would change nothing but a server stays behind.
TEST_F(RemainsReportTest, PlanListsWhatRemainsAfterItsSummaryAndExitsFourForAServer) {
  AddSecondServer();
  // A client library earns a line of its own but is no server; the 4 comes from the second server
  // alone.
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
  // A preview must leave no recorded file operation and no ended process. The files added during
  // preparation do not count as calls.
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_TRUE(os.processes.terminations.empty());

  // The fake console keeps appending, so both streams are emptied before the second preview;
  // otherwise the JSON checks would also read the plain lines printed by the first.
  os.console.output.clear();
  os.console.error.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), 4);
  const std::string json = platform::ToUtf8(os.console.output);
  // Each fragment is searched for separately, so members may move within the report without
  // failing the test. The spacing after the colon does matter.
  for (const char* part :
       {R"("kind": "service")", R"("startType": "auto")", R"("state": "running")", R"("kind": "uninstallEntry")",
        R"("registryView": "32")", R"("key": "FBDBServer_3_0_is1")", R"("kind": "instance")", R"("folderExists": true)",
        R"("kind": "clientLibrary")", R"("serverRemains": true)", R"("changed": false)", R"("exitCode": 4)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // The lines went to standard error with the run's own.
  EXPECT_NE(os.console.error.find(U("[PLANEJADO] Permanece o serviço FirebirdServerSegunda")), std::u16string::npos);
}

// Fixes the ranking of the preview's exit codes: 3 when the run has work to do, even if a server
// is there too; 4 when there is no work but a server remains; 0 when neither holds, leftovers
// included.
TEST_F(RemainsReportTest, PlanExitCodeSaysChangesFirstThenAServerThenClean) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because these lambdas capture nothing; a case that needs
    // a capture would not compile here.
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
       [](platform::fake::FakeWindows& os) { os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe"); }, 4},
      {"a stopped, disabled service",
       [](platform::fake::FakeWindows& os) {
         // No fbguard.exe is added to the fake disk: the service's command line naming a server
         // program is enough. Being disabled and stopped does not excuse it either, since a
         // service can be enabled and started again.
         os.services.services.push_back({u"FbGuard", u"Firebird Guardian", u"C:\\fb\\bin\\fbguard.exe",
                                         platform::kServiceDisabled, platform::kServiceStopped});
       },
       4},
      {"a server and work to do",
       [](platform::fake::FakeWindows& os) {
         // The same folder gave 4 in the case with no uninstaller. Adding unins000.exe and a
         // running server gives the run something to do, and 3 takes precedence over 4.
         os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe");
         os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\unins000.exe");
         os.processes.Run(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe");
       },
       3},
  };
  for (const auto& c : cases) {
    // RunFromCommandLine receives no machine, so the case depends on this newly built fake being
    // the platform in effect instead of the fixture's os. Building it inside the loop also keeps
    // one case's files and services out of the next.
    platform::fake::FakeWindows machine;
    machine.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    machine.environment.Set(u"SystemRoot", u"C:\\Windows");
    c.prepare(machine);
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.exit) << c.what;
  }
}

// The counterpart of the preview tests: a real run exits with 0 although a server remains, and
// only its JSON report mentions what is left.
TEST_F(RemainsReportTest, ARunKeepsItsLinesAndExitCodeAndItsReportSaysWhatRemains) {
  AddSecondServer();
  const std::u16string fb = u"C:\\Program Files\\Firebird\\Fb3\\";
  // With no unins000.exe beside it, this program is not uninstalled. It stays on disk and must
  // turn up in the report as a serverProgram.
  os.files.AddFile(fb + u"firebird.exe");

  EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
  // The exact comparison shows that a plain run prints just the folders, in upper case and parent
  // first, with no line about the second server.
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FB3\\\r\n");
  EXPECT_EQ(os.services.lists, 0);  // nobody would be told: not looked for

  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  for (const char* part :
       {R"("mode": "run")", R"("kind": "service")", R"("kind": "uninstallEntry")", R"("kind": "instance")",
        R"("kind": "serverProgram")", R"("path": "C:\\PROGRAM FILES\\FIREBIRD\\FB3\\firebird.exe")",
        R"("serverRemains": true)", R"("exitCode": 0)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // Nothing of it was touched.
  EXPECT_TRUE(os.files.FileExists(u"D:\\Firebird\\firebird.exe"));
  EXPECT_TRUE(os.files.FileExists(fb + u"firebird.exe"));
  EXPECT_TRUE(os.files.calls.empty());
  // In a preview with --json the "Permanece" lines go to standard error; a run must not print them
  // there.
  EXPECT_EQ(os.console.error.find(U("Permanece")), std::u16string::npos);
}

// The search reads what installers and administrators wrote; a failure in
// it must not let a preview call the machine clean, nor a report.
TEST_F(RemainsReportTest, ASearchThatCouldNotFinishNeverReadsAsClean) {
  // Throws instead of returning an empty optional, so this covers an unexpected exception inside
  // the search, as opposed to Windows refusing access, which the "refused service manager" case
  // covers.
  struct FailingServices final : platform::Services {
    std::optional<std::vector<platform::ServiceEntry>> List(std::uint32_t*) override { throw std::bad_alloc(); }
  } failing;
  // Only the services area is replaced. Console, files and registry are still those of os, which
  // is why the output can be checked there. The declaration order matters: installed is destroyed
  // first, before the areas and the failing object it refers to.
  platform::Platform areas = os.Areas();
  areas.services = &failing;
  platform::ScopedPlatform installed(areas);
  // Nothing was found on this machine, so a search that finished would give 0. The 1 keeps a
  // caller from taking "could not look" for "nothing there".
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 1);
  EXPECT_EQ(os.console.error,
            U("fbsweep: a busca pelo que resta do Firebird não pôde examinar services: std::bad_alloc\r\n"));

  // A run keeps its own exit code; its report is marked, and says why.
  os.console.output.clear();
  os.console.error.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  // An empty "remains" and a false "serverRemains" look just like a clean machine; only
  // "remainsSearch" tells the two apart. "windowsError" is null because a C++ exception carries no
  // Windows error code.
  for (const char* part : {R"("remains": [])", R"("serverRemains": false)", R"("remainsSearch": "incomplete")",
                           R"("part": "services")", R"("windowsError": null)", R"("exitCode": 0)"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  EXPECT_EQ(os.console.error.find(U("busca")), std::u16string::npos);  // a run's console stays as it was
}

// "kind:server" or "kind:leftover" for each item of a report's remains, in
// order. The items hold no nested objects.
std::vector<std::string> Answer(const std::string& json) {
  std::vector<std::string> items;
  // The class [^{}]* cannot cross a brace, so the "server" flag always comes from the same object
  // as the "kind". For example, an item with "kind": "service" and later "server": true becomes
  // "service:server".
  const std::regex item(R"re("kind": "(\w+)"[^{}]*"server": (true|false))re");
  // Starts at the remains so that a "kind" earlier in the report is not picked up. The report must
  // contain this member, because its position is used directly as an offset.
  const auto from = json.find("\"remains\":");
  for (std::sregex_iterator it(json.begin() + static_cast<std::ptrdiff_t>(from), json.end(), item), end; it != end;
       ++it) {
    items.push_back((*it)[1].str() + ((*it)[2] == "true" ? ":server" : ":leftover"));
  }
  return items;
}

// Machines as shops have them, each with what the search must answer and
// the preview's exit code.
TEST_F(RemainsReportTest, MachinesAsShopsHaveThemGetTheirExactAnswer) {
  using platform::fake::FakeWindows;
  // Ends with a backslash so that a key name can be appended directly. Being static, it can be
  // used in the lambdas below without a capture.
  static constexpr char16_t kUninstallRoot[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  // Writes the name and location as plain strings in the default registry view. Cases that need
  // another value type or no InstallLocation write the registry themselves.
  auto entry = [](FakeWindows& os, const std::u16string& key, const std::u16string& name,
                  const std::u16string& folder) {
    os.registry.SetString(platform::kHkeyLocalMachine, kUninstallRoot + key, u"DisplayName", name);
    os.registry.SetString(platform::kHkeyLocalMachine, kUninstallRoot + key, u"InstallLocation", folder);
  };
  // Each case states three answers that must agree: the items in order, whether the search was
  // complete, and the exit code. In this table an incomplete search always gives 1, whatever was
  // found; a complete one gives 4 if an item is a server and 0 otherwise.
  struct Case {
    const char* what;
    // Has to be std::function, since several cases capture the entry helper by reference.
    std::function<void(FakeWindows&)> prepare;
    std::vector<std::string> answer;
    const char* search;
    int exit;
  } cases[] = {
      {"the ODBC driver",
       [&](FakeWindows& os) {
         // The name contains Firebird, so the entry is listed, but its folder holds no server
         // program, so it counts as a leftover.
         os.files.AddFile(u"C:\\Program Files\\Firebird ODBC\\OdbcFb.dll");
         entry(os, u"Firebird ODBC driver 2.0.5", u"Firebird ODBC driver 2.0.5", u"C:\\Program Files\\Firebird ODBC\\");
       },
       {"uninstallEntry:leftover"},
       "complete",
       0},
      {"a client-only installation",
       [&](FakeWindows& os) {
         // A library, an uninstaller and isql.exe are all Firebird's, yet none of them is a
         // server, even though the entry is named like a server installation.
         os.files.AddFile(u"C:\\PDV\\Firebird\\fbclient.dll");
         os.files.AddFile(u"C:\\PDV\\Firebird\\unins000.exe");
         os.files.AddFile(u"C:\\PDV\\Firebird\\bin\\isql.exe");
         entry(os, u"FBDBServer_3_0_is1", u"Firebird 3.0.10 (x64)", u"C:\\PDV\\Firebird\\");
       },
       {"uninstallEntry:leftover"},
       "complete",
       0},
      {"an entry whose folder is gone",
       [&](FakeWindows& os) { entry(os, u"FB25_is1", u"Firebird 2.5.9", u"C:\\Gone\\"); },
       {"uninstallEntry:leftover"},
       "complete",
       0},
      {"an entry with a server in its folder's bin",
       [&](FakeWindows& os) {
         // The location D:\Fb25 has no trailing backslash and the program is one level down. The
         // search must still arrive at D:\Fb25\bin\fbserver.exe.
         os.files.AddFile(u"D:\\Fb25\\bin\\fbserver.exe");
         entry(os, u"FB25_is1", u"Firebird 2.5.9", u"D:\\Fb25");
       },
       {"uninstallEntry:server"},
       "complete",
       4},
      {"a server started at logon from the Run key",
       [](FakeWindows& os) {
         os.files.AddFile(u"C:\\PDV\\Firebird\\bin\\fbguard.exe");
         os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                               u"FirebirdPDV", u"\"C:\\PDV\\Firebird\\bin\\fbguard.exe\" -a");
       },
       {"startupEntry:server"},
       "complete",
       4},
      {"a 32-bit RunOnce value whose server is gone",
       [](FakeWindows& os) {
         // The path is unquoted and contains a blank, and the value is in the 32-bit view. It is
         // still recognised as naming fbserver.exe, but that file does not exist, so it is only a
         // leftover.
         os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                               u"Fb", u"C:\\Old Fb\\bin\\fbserver.exe -a", FakeRegistry::View::Bits32);
       },
       {"startupEntry:leftover"},
       "complete",
       0},
      {"a REG_EXPAND_SZ Run value and install location",
       [&](FakeWindows& os) {
         // Needed to expand the Run value below: %SystemDrive%\PDV\Firebird\bin\fbguard.exe
         // becomes C:\PDV\Firebird\bin\fbguard.exe, which exists.
         os.environment.Set(u"SystemDrive", u"C:");
         os.files.AddFile(u"C:\\PDV\\Firebird\\bin\\fbguard.exe");
         os.registry.SetExpandString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                     u"FirebirdPDV", u"%SystemDrive%\\PDV\\Firebird\\bin\\fbguard.exe -a");
         os.files.AddFile(u"C:\\Program Files\\Fb30\\firebird.exe");
         entry(os, u"FBDBServer_3_0_is1", u"Firebird 3.0.10 (x64)", u"");
         os.registry.SetExpandString(platform::kHkeyLocalMachine,
                                     std::u16string(kUninstallRoot) + u"FBDBServer_3_0_is1", u"InstallLocation",
                                     u"%ProgramFiles%\\Fb30\\");
       },
       {"uninstallEntry:server", "startupEntry:server"},
       "complete",
       4},
      {"a Run value using a user's %APPDATA%",
       [](FakeWindows& os) {
         // Which folder this means depends on the user who logs on, so no item is reported. As the
         // value names a server program, the search is marked incomplete instead of passing over
         // it.
         os.registry.SetExpandString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                     u"FirebirdPDV", u"%APPDATA%\\Firebird\\bin\\fbserver.exe -a");
       },
       {},
       "incomplete",
       1},
      {"a registered instance whose folder cannot be listed",
       [](FakeWindows& os) {
         os.files.AddFile(u"D:\\Firebird\\firebird.exe");
         // The program exists but the listing that would reveal it is refused. The instance
         // therefore reads as a leftover, and the incomplete search with exit code 1 warns that
         // this is not a firm answer.
         os.files.Find(u"D:\\Firebird")->refusesListing = true;
         os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"D:\\Firebird\\");
       },
       {"instance:leftover"},
       "incomplete",
       1},
      {"a service whose arguments name a server",
       [](FakeWindows& os) {
         os.files.AddFile(u"C:\\PDV\\agent.exe");
         os.files.AddFile(u"D:\\Firebird\\bin\\fbserver.exe");
         // The service starts agent.exe; fbserver.exe is merely an argument. Matching the name
         // anywhere in the command line would wrongly report a server here.
         os.services.services.push_back({u"PdvAgent", u"", u"C:\\PDV\\agent.exe --stop-service fbserver.exe",
                                         platform::kServiceAutoStart, platform::kServiceRunning});
       },
       {},
       "complete",
       0},
      {"an uninstall entry with only an UninstallString whose folder holds bin\\fbserver.exe",
       [&](FakeWindows& os) {
         os.files.AddFile(u"D:\\Fb25\\unins000.exe");
         os.files.AddFile(u"D:\\Fb25\\bin\\fbserver.exe");
         os.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstallRoot) + u"FB25_is1",
                               u"DisplayName", u"Firebird 2.5.9");
         os.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstallRoot) + u"FB25_is1",
                               u"UninstallString", u"\"D:\\Fb25\\unins000.exe\"");
       },
       {"uninstallEntry:server"},
       "complete",
       4},
      {"a Run value naming a missing fbguard.exe beside an existing fbserver.exe",
       [](FakeWindows& os) {
         // The Run value names fbguard.exe, which is missing, but another server program lies in
         // the same folder. That is enough for the entry to count as a server.
         os.files.AddFile(u"C:\\PDV\\Firebird\\bin\\fbserver.exe");
         os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                               u"FirebirdPDV", u"C:\\PDV\\Firebird\\bin\\fbguard.exe -a");
       },
       {"startupEntry:server"},
       "complete",
       4},
      {"a Run value that is not Firebird's, naming a server program as an argument",
       [](FakeWindows& os) {
         os.files.AddFile(u"C:\\PDV\\agent.exe");
         os.files.AddFile(u"D:\\Firebird\\firebird.exe");
         os.registry.SetString(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                               u"PdvAgent", u"\"C:\\PDV\\agent.exe\" --watch D:\\Firebird\\firebird.exe");
       },
       {},
       "complete",
       0},
      {"a server running from outside any Firebird folder",
       [](FakeWindows& os) {
         os.files.AddFile(u"C:\\Srv\\firebird.exe");
         // Only the running process gives this server away: its folder is outside Program Files
         // and no service or registry entry mentions it.
         os.processes.Run(u"C:\\Srv\\firebird.exe");
       },
       {"runningServer:server"},
       "complete",
       4},
      {"a server program left in a scanned folder's bin",
       [](FakeWindows& os) { os.files.AddFile(u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbserver.exe"); },
       {"serverProgram:server"},
       "complete",
       4},
      {"a refused service manager", [](FakeWindows& os) { os.services.refused = true; }, {}, "incomplete", 1},
      {"a refused uninstall key beside a server",
       [](FakeWindows& os) {
         // Refuses only the 64-bit read of the uninstall key. The search goes on and still finds
         // the server program, yet the exit code is 1 and not 4: an incomplete search outranks a
         // server that was found.
         os.registry.AddKey(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
             .refusedAccess.push_back(platform::kKeyRead | platform::kKeyWow64_64Key);
         os.files.AddFile(u"C:\\Program Files\\Firebird\\Fb3\\firebird.exe");
       },
       {"serverProgram:server"},
       "incomplete",
       1},
      {"a second instance running as a service beside an empty Program Files folder",
       [](FakeWindows& os) {
         os.files.AddDirectory(u"C:\\Program Files\\Firebird");
         os.files.AddFile(u"D:\\Firebird\\firebird.exe");
         os.processes.Run(u"D:\\Firebird\\firebird.exe");
         // One program gives two items, because the service and the process it runs as are
         // separate signs. The empty Program Files folder adds none.
         os.services.services.push_back({u"FirebirdServerSegunda", u"", u"\"D:\\Firebird\\firebird.exe\" -s Segunda",
                                         platform::kServiceAutoStart, platform::kServiceRunning});
       },
       {"service:server", "runningServer:server"},
       "complete",
       4},
  };
  for (const auto& c : cases) {
    FakeWindows machine;
    machine.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    machine.environment.Set(u"SystemRoot", u"C:\\Windows");
    c.prepare(machine);
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.exit) << c.what;
    // The first preview is checked for its exit code and the second for its JSON, so the plain
    // lines must be cleared before the report is parsed.
    machine.console.output.clear();
    RunFromCommandLine({u"--plan", u"--json"}, nullptr);
    const std::string json = platform::ToUtf8(machine.console.output);
    // Compares the full list, so an extra item, a missing one or a changed order fails the case.
    EXPECT_EQ(Answer(json), c.answer) << c.what << "\n" << json;
    EXPECT_NE(json.find(std::string(R"("remainsSearch": ")") + c.search + "\""), std::string::npos) << c.what;
    EXPECT_TRUE(machine.processes.terminations.empty()) << c.what;
  }
}

// A second instance that runs as a service from its own folder: the run
// leaves it running, says so, and the loop of detection and remediation
// settles on "needs a person" instead of ending it on every round.
TEST_F(RemainsReportTest, AServerOfAnotherInstallationIsKeptAndTheLoopConverges) {
  os.files.AddDirectory(u"C:\\Program Files\\Firebird");
  os.files.AddFile(u"D:\\Firebird\\firebird.exe");
  // The process id is kept because it appears in the expected line and report, and because the end
  // of the test checks that this very process is still running.
  const auto server = os.processes.Run(u"D:\\Firebird\\firebird.exe");
  os.services.services.push_back({u"FirebirdServerSegunda", u"", u"\"D:\\Firebird\\firebird.exe\" -s Segunda",
                                  platform::kServiceAutoStart, platform::kServiceRunning});

  // The second round starts from whatever the first left behind. Getting the same answers again
  // shows that a run does not alter the state the next preview judges.
  for (int round = 0; round < 2; ++round) {
    os.console.output.clear();
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 4) << round;  // detection: a person, never remediation
    const std::u16string kept = U("[PLANEJADO] Permanece em execução o servidor firebird.exe (PID ") +
                                platform::Digits(server, 0) +
                                U(") de D:\\Firebird\\firebird.exe, fora das pastas que a execução remove: não é "
                                  "finalizado\r\n");
    EXPECT_NE(os.console.output.find(kept), std::u16string::npos) << platform::ToUtf8(os.console.output);
    os.console.output.clear();
    EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);  // a remediation anyway
    const std::string json = platform::ToUtf8(os.console.output);
    // The raw string fixes the report's line breaks and indentation too, so its inner lines must
    // not be re-indented with the code around them.
    const std::string keptJson = R"("processesKept": [
    {
      "image": "firebird.exe",
      "pid": )" + std::to_string(server) +
                                 R"(,
      "path": "D:\\Firebird\\firebird.exe",
      "reason": "outsideRunFolders"
    }
  ])";
    EXPECT_NE(json.find(keptJson), std::string::npos) << json;
    // The server must appear as kept and not also as ended, so the list of ended processes has to
    // be empty.
    EXPECT_NE(json.find(R"("processesEnded": [])"), std::string::npos) << json;
  }
  EXPECT_TRUE(os.processes.IsRunning(server));
  EXPECT_TRUE(os.processes.terminations.empty());
}

// A running server whose program's path cannot be read is named by its
// image alone, never with an empty path.
TEST(RemainLineTest, ARunningServerWhosePathCannotBeReadIsNamedByItsImageAlone) {
  // The last field selects the reason: false gives "não pôde ser finalizado", true gives the text
  // about folders outside the run. Without a path the "de ..." part is dropped entirely. The line
  // is returned without the line break that the console output has.
  EXPECT_EQ(RemainLine(RemainingRunningServer{u"fbserver.exe", 1234, std::nullopt, false}),
            U("[PLANEJADO] Permanece em execução o servidor fbserver.exe (PID 1234): não pôde ser finalizado"));
  EXPECT_EQ(RemainLine(RemainingRunningServer{u"fbserver.exe", 1234, u"D:\\Fb\\fbserver.exe", true}),
            U("[PLANEJADO] Permanece em execução o servidor fbserver.exe (PID 1234) de D:\\Fb\\fbserver.exe, fora das "
              "pastas que a execução remove: não é finalizado"));
}

}  // namespace
