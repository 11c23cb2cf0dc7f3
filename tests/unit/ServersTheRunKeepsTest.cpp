// Which servers a run ends: only those whose programs lie in a folder it
// uninstalls, retires or purges. Machines as shops have them, each with the
// preview's exit code before and after a run and the processes the run ends.
#include <functional>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

using platform::AccessRule;
using platform::EntrySecurity;
using platform::fake::FakeLocale;
using platform::fake::FakeProgram;
using platform::fake::FakeWindows;

constexpr char16_t kInstances[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr char16_t kDefault[] = u"FirebirdServerDefaultInstance";

// What a row's machine runs: the processes a run must end and those it must
// leave running.
struct Servers {
  std::vector<std::uint32_t> ended, kept;
};

void Register(FakeWindows& os, const std::u16string& folder) {
  os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", folder);
}

void Unregister(FakeWindows& os) {
  auto& key = os.registry.AddKey(platform::kHkeyLocalMachine, kInstances);
  key.values.clear();
  key.valueNames.clear();
}

void Service(FakeWindows& os, const std::u16string& commandLine) {
  os.services.services.push_back({kDefault, u"", commandLine, platform::kServiceAutoStart, platform::kServiceRunning});
}

// A 3.0 laid out flat (as its zip kit and its installer leave it).
void Flat(FakeWindows& os, const std::u16string& folder) {
  os.files.AddFile(folder + u"firebird.exe");
  os.files.AddFile(folder + u"fbclient.dll");
}

// An uninstaller that takes itself, the installation's programs, its
// registration and its service away, as a real one does.
void Uninstaller(FakeWindows& os, const std::u16string& path, std::vector<std::u16string> programs) {
  FakeProgram program = FakeProgram::Window(300, 1500);
  program.onStart = [&os, path, programs] {
    for (const auto& file : programs) os.files.RemoveFile(file);
    os.files.RemoveFile(path);
    Unregister(os);
    os.services.services.clear();
  };
  os.processes.AddProgram(path, program);
}

TEST_F(FakeTest, ARunEndsOnlyTheServersOfTheFoldersItRemoves) {
  const std::u16string zip = u"C:\\Program Files\\Firebird\\Firebird_3_0\\";
  const std::u16string pdv = u"C:\\Program Files\\Firebird\\PDV\\";
  struct Case {
    const char* what;
    std::function<Servers(FakeWindows&)> prepare;
    int preview, previewAfter;
  } cases[] = {
      {"a zip kit running as a service under Program Files\\Firebird",
       [&](FakeWindows& os) {
         Flat(os, zip);
         os.AddServiceTool(zip + u"instsvc.exe");
         Service(os, u"\"" + zip + u"firebird.exe\" -s DefaultInstance");
         return Servers{{}, {os.processes.Run(zip + u"firebird.exe")}};
       },
       4, 4},
      {"a 2.5 registered outside Program Files with its server running",
       [](FakeWindows& os) {
         const std::u16string root = u"D:\\Fb25\\", bin = root + u"bin\\";
         for (const char16_t* file : {u"fbserver.exe", u"fbguard.exe", u"fbclient.dll"}) os.files.AddFile(bin + file);
         os.AddServiceTool(bin + u"instsvc.exe");
         Uninstaller(os, root + u"unins000.exe", {bin + u"fbserver.exe", bin + u"fbguard.exe", bin + u"fbclient.dll"});
         Register(os, root);
         Service(os, bin + u"fbserver.exe -s DefaultInstance");
         return Servers{{os.processes.Run(bin + u"fbguard.exe"), os.processes.Run(bin + u"fbserver.exe")}, {}};
       },
       3, 0},
      {"a refused uninstaller beside a running server",
       [&](FakeWindows& os) {
         Flat(os, pdv);
         os.files.AddFile(pdv + u"instsvc.exe");
         os.processes.AddProgram(pdv + u"unins000.exe", FakeProgram::Window(300, 1500));
         os.files.Find(pdv)->security = EntrySecurity{u"S-1-5-32-544",
                                                      true,
                                                      {{AccessRule::Kind::Allow, u"S-1-5-18", 0x1F01FF, false},
                                                       {AccessRule::Kind::Allow, u"S-1-5-11", 0x1301BF, false}}};
         return Servers{{}, {os.processes.Run(pdv + u"firebird.exe")}};
       },
       4, 4},
      {"a registered server under a folder named ..._OLD010124...",
       [](FakeWindows& os) {
         const std::u16string old = u"D:\\Backup_OLD010124\\Firebird\\";
         Flat(os, old);
         os.files.AddFile(old + u"data\\loja.fdb");
         Register(os, old);
         Service(os, u"\"" + old + u"firebird.exe\" -s DefaultInstance");
         return Servers{{}, {os.processes.Run(old + u"firebird.exe")}};
       },
       4, 4},
      // In these three the uninstaller leaves the server's program, so that
      // the sweep cannot take it for one the uninstaller removed.
      {"the run's folder in 8.3 form, the server's path long",
       [](FakeWindows& os) {
         const std::u16string longName = u"D:\\Firebird Server\\";
         Flat(os, longName);
         os.files.Find(u"D:\\Firebird Server")->shortName = u"FIREBI~1";
         Uninstaller(os, u"D:\\FIREBI~1\\unins000.exe", {});
         Register(os, u"D:\\FIREBI~1\\");
         return Servers{{os.processes.Run(longName + u"firebird.exe")}, {}};
       },
       3, 0},
      {"the run's folder long, the server's path in 8.3 form",
       [](FakeWindows& os) {
         const std::u16string longName = u"D:\\Firebird Server\\";
         Flat(os, longName);
         os.files.Find(u"D:\\Firebird Server")->shortName = u"FIREBI~1";
         Uninstaller(os, longName + u"unins000.exe", {});
         Register(os, longName);
         return Servers{{os.processes.Run(u"D:\\FIREBI~1\\firebird.exe")}, {}};
       },
       3, 0},
      {"the server started through a junction into the run's folder",
       [](FakeWindows& os) {
         Flat(os, u"D:\\Fb\\");
         os.files.AddLink(u"C:\\Links\\Fb", u"D:\\Fb");
         Uninstaller(os, u"D:\\Fb\\unins000.exe", {});
         Register(os, u"D:\\Fb\\");
         return Servers{{os.processes.Run(u"C:\\Links\\Fb\\firebird.exe")}, {}};
       },
       3, 0},
      {"a removed folder's service tool while the default instance runs another folder's server",
       [&](FakeWindows& os) {
         os.AddServiceTool(zip + u"instsvc.exe");
         Uninstaller(os, zip + u"unins000.exe", {});
         os.files.AddFile(u"D:\\Firebird\\firebird.exe");
         Service(os, u"\"D:\\Firebird\\firebird.exe\" -s DefaultInstance");
         return Servers{{}, {os.processes.Run(u"D:\\Firebird\\firebird.exe")}};
       },
       3, 4},
  };
  for (const auto& c : cases) {
    FakeWindows machine;
    machine.locale.Use(FakeLocale::BrazilianPortuguese());
    machine.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    machine.environment.Set(u"SystemRoot", u"C:\\Windows");
    const Servers servers = c.prepare(machine);
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.preview) << c.what << "\n"
                                                                   << platform::ToUtf8(machine.console.output);
    machine.console.output.clear();
    EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0) << c.what;
    const std::string json = platform::ToUtf8(machine.console.output);
    for (std::uint32_t pid : servers.ended) EXPECT_FALSE(machine.processes.IsRunning(pid)) << c.what << "\n" << json;
    const size_t keptFrom = json.find("\"processesKept\"");
    const std::string kept = json.substr(keptFrom, json.find("\"remains\"") - keptFrom);
    for (std::uint32_t pid : servers.kept) {
      EXPECT_TRUE(machine.processes.IsRunning(pid)) << c.what << "\n" << json;
      EXPECT_NE(kept.find("\"pid\": " + std::to_string(pid) + ","), std::string::npos) << c.what << "\n" << json;
    }
    machine.console.output.clear();
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.previewAfter) << c.what << "\n"
                                                                        << platform::ToUtf8(machine.console.output);
  }
}

// The live "_OLD" folder keeps its database, and the preview and the report
// say why it stays.
TEST_F(FakeTest, AFolderWithOldInItsPathThatALiveServerUsesIsNotPurged) {
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  const std::u16string old = u"D:\\Backup_OLD010124\\Firebird\\";
  Flat(os, old);
  os.files.AddFile(old + u"data\\loja.fdb");
  Register(os, old);
  const auto server = os.processes.Run(old + u"firebird.exe");
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 4);
  const std::u16string line = platform::FromUtf8(
      "[PLANEJADO] Permanece a pasta D:\\Backup_OLD010124\\Firebird\\, que não é excluída apesar de \"_OLD\" no "
      "caminho porque um servidor a usa: ");
  EXPECT_NE(os.console.output.find(line), std::u16string::npos) << platform::ToUtf8(os.console.output);
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  EXPECT_NE(json.find(R"("kind": "liveOldFolder")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("reason": "folderNotRemoved")"), std::string::npos) << json;
  // Its database stays listed, and no run deletes it while the server uses the folder.
  EXPECT_NE(json.find(R"("state": "kept")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("deleteFrom": null)"), std::string::npos) << json;
  EXPECT_EQ(json.find(R"("deleteFrom": "20)"), std::string::npos) << json;
  EXPECT_TRUE(os.files.FileExists(old + u"data\\loja.fdb"));
  EXPECT_TRUE(os.processes.IsRunning(server));
  EXPECT_EQ(os.console.output.find(u"Excluindo Dir OLD:"), std::u16string::npos);
}

// The registry's root above a located "bin\" is a candidate of its own,
// after the scan, and the preview and the report say how it came in. A root
// already listed in another spelling is not added twice.
TEST_F(FakeTest, TheRegistrysRootAboveItsBinIsACandidateAfterTheScan) {
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_3_0");
  const std::u16string bin = u"D:\\Fb25\\bin\\";
  for (const char16_t* file : {u"fbserver.exe", u"fbclient.dll"}) os.files.AddFile(bin + file);
  os.processes.AddProgram(u"D:\\Fb25\\unins000.exe", FakeProgram::EndsAtOnce());
  Register(os, u"D:\\Fb25\\");
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--json"}, nullptr), 3) << platform::ToUtf8(os.console.error);
  EXPECT_EQ(os.console.error.substr(0, os.console.error.find(u"[PLANEJADO]")),
            u"D:\\Fb25\\bin\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\\r\n"
            u"D:\\Fb25\\\r\nExecutando D:\\Fb25\\unins000.exe\r\n");
  EXPECT_NE(os.console.error.find(platform::FromUtf8("[PLANEJADO] Incluída a pasta D:\\Fb25\\, que o registro indica "
                                                     "acima da pasta bin\\ localizada")),
            std::u16string::npos)
      << platform::ToUtf8(os.console.error);
  const std::string json = platform::ToUtf8(os.console.output);
  EXPECT_NE(json.find("\"path\": \"D:\\\\Fb25\\\\\",\n      \"kind\": \"installation\",\n      \"registryRoot\": true"),
            std::string::npos)
      << json;

  // Spelled in 8.3 form by the registry and long by the scan: listed once.
  FakeWindows again;
  again.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  const std::u16string root = u"C:\\Program Files\\Firebird\\Firebird_2_5\\";
  for (const char16_t* file : {u"bin\\fbserver.exe", u"bin\\fbclient.dll"}) again.files.AddFile(root + file);
  again.processes.AddProgram(root + u"unins000.exe", FakeProgram::EndsAtOnce());
  again.files.Find(u"C:\\Program Files")->shortName = u"PROGRA~1";
  again.files.Find(u"C:\\Program Files\\Firebird\\Firebird_2_5")->shortName = u"FIREBI~1";
  Register(again, u"C:\\PROGRA~1\\Firebird\\FIREBI~1\\");
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3) << platform::ToUtf8(again.console.output);
  EXPECT_EQ(again.console.output.find(u"Inclu"), std::u16string::npos) << platform::ToUtf8(again.console.output);
}

}  // namespace
