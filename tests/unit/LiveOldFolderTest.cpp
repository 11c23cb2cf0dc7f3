// Which "_OLD" folders due for the purge a run keeps: one row for each
// piece of evidence of a live server alone, for each direction of "inside",
// and for each part of the look for live servers that can fail. A failed
// look is never read as "no server there".
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "program/Run.h"

namespace {

using nlohmann::json;
using platform::fake::FakeLocale;
using platform::fake::FakeWindows;

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

// Stamped 1 January 2024: long due on the fake's 15 December 2026.
const std::u16string kPf = u"C:\\Program Files\\Firebird\\";
const std::u16string kOld = kPf + u"Firebird_3_0_OLD010124\\";
constexpr char16_t kUninstall[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char16_t kInstances[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr char16_t kRun[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A machine whose only Firebird folder is a due "_OLD" one holding a server
// program and a database; nothing else names it.
void OldFolder(FakeWindows& os) {
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.environment.Set(u"SystemRoot", u"C:\\Windows");
  os.environment.Set(u"APPDATA", u"C:\\Users\\caixa\\AppData\\Roaming");
  os.files.AddFile(kOld + u"firebird.exe");
  os.files.AddFile(kOld + u"bin\\fbserver.exe");
  os.files.AddFileWithContent(kOld + u"data\\LOJA.FDB", "db");
}

void FirebirdEntry(FakeWindows& os, const std::u16string& value, const std::u16string& text, bool expandable) {
  const std::u16string key = std::u16string(kUninstall) + u"\\FBDBServer_3_0_is1";
  os.registry.SetString(platform::kHkeyLocalMachine, key, u"DisplayName", u"Firebird 3.0.11");
  if (expandable) {
    os.registry.SetExpandString(platform::kHkeyLocalMachine, key, value, text);
  } else {
    os.registry.SetString(platform::kHkeyLocalMachine, key, value, text);
  }
}

void RefuseKey(FakeWindows& os, const std::u16string& path) {
  os.registry.AddKey(platform::kHkeyLocalMachine, path)
      .refusedAccess.push_back(platform::kKeyRead | platform::kKeyWow64_64Key);
}

// The remains that say why the folder stays, as "kind" or
// "kind: part, part"; empty when none does.
std::string KeptAs(const json& report) {
  std::string kept;
  for (const json& remain : report["remains"]) {
    const std::string kind = remain["kind"];
    if (kind != "liveOldFolder" && kind != "lookFailedOldFolder") continue;
    kept += kind;
    if (kind == "lookFailedOldFolder") {
      EXPECT_EQ(remain["server"], false);
      const char* separator = ": ";
      for (const json& part : remain["failedParts"]) {
        kept += separator + part.get<std::string>();
        separator = ", ";
      }
    }
  }
  return kept;
}

TEST_F(FakeTest, EachPieceOfEvidenceAndEachFailedPartOfTheLookKeepsADueOldFolder) {
  struct Row {
    const char* what;
    std::function<void(FakeWindows&)> prepare;
    std::string kept;  // empty: purged
  } rows[] = {
      {"nothing names it and the look is whole", [](FakeWindows&) {}, ""},
      // Each piece of evidence alone.
      {"a service alone",
       [](FakeWindows& os) {
         os.services.services.push_back({u"FirebirdServerDefaultInstance", u"",
                                         u"\"" + kOld + u"firebird.exe\" -s DefaultInstance",
                                         platform::kServiceDemandStart, platform::kServiceStopped});
       },
       "liveOldFolder"},
      {"an instance registration alone",
       [](FakeWindows& os) {
         os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", kOld);
       },
       "liveOldFolder"},
      {"an uninstall entry alone", [](FakeWindows& os) { FirebirdEntry(os, u"InstallLocation", kOld, false); },
       "liveOldFolder"},
      {"a Run value alone",
       [](FakeWindows& os) {
         os.registry.SetString(platform::kHkeyLocalMachine, kRun, u"Firebird", u"\"" + kOld + u"firebird.exe\" -a");
       },
       "liveOldFolder"},
      {"a running server alone", [](FakeWindows& os) { os.processes.Run(kOld + u"firebird.exe"); }, "liveOldFolder"},
      // Each direction of "inside".
      {"a server's bin\\ folder inside the _OLD folder",
       [](FakeWindows& os) { os.processes.Run(kOld + u"bin\\fbserver.exe"); }, "liveOldFolder"},
      {"the _OLD folder inside a server's folder",
       [](FakeWindows& os) {
         os.files.AddFile(kPf + u"firebird.exe");
         os.processes.Run(kPf + u"firebird.exe");
       },
       "liveOldFolder"},
      // Each part of the look that can fail, with no evidence at all.
      {"a refused service manager", [](FakeWindows& os) { os.services.refused = true; },
       "lookFailedOldFolder: services"},
      {"a service whose settings cannot be read",
       [](FakeWindows& os) {
         os.services.services.push_back({u"Locked", u"", u"", std::nullopt, platform::kServiceRunning, 5});
       },
       "lookFailedOldFolder: services"},
      {"a refused uninstall key", [](FakeWindows& os) { RefuseKey(os, kUninstall); },
       "lookFailedOldFolder: uninstallEntries"},
      {"an uninstall entry whose command uses a user's variable",
       [](FakeWindows& os) { FirebirdEntry(os, u"UninstallString", u"\"%APPDATA%\\Fb\\unins000.exe\"", true); },
       "lookFailedOldFolder: uninstallEntries"},
      {"an uninstall entry whose folder cannot be listed",
       [](FakeWindows& os) {
         os.files.AddDirectory(u"D:\\Locked");
         os.files.Find(u"D:\\Locked")->refusesListing = true;
         FirebirdEntry(os, u"InstallLocation", u"D:\\Locked\\", false);
       },
       "lookFailedOldFolder: uninstallEntries"},
      {"a refused instances key", [](FakeWindows& os) { RefuseKey(os, kInstances); }, "lookFailedOldFolder: instances"},
      {"a refused Run key", [](FakeWindows& os) { RefuseKey(os, kRun); }, "lookFailedOldFolder: startupEntries"},
      {"a process list that cannot be taken", [](FakeWindows& os) { os.processes.snapshotFails = true; },
       "lookFailedOldFolder: processes"},
      {"a running server whose path cannot be read",
       [](FakeWindows& os) {
         platform::fake::ProcessTraits unreadable;
         unreadable.pathReadable = false;
         os.processes.Run(u"D:\\Elsewhere\\firebird.exe", unreadable);
       },
       "lookFailedOldFolder: runningServerPath"},
      {"two failed parts, in the search's order",
       [](FakeWindows& os) {
         os.processes.snapshotFails = true;
         os.services.refused = true;
       },
       "lookFailedOldFolder: services, processes"},
      // Evidence that names the folder says more than a failed part.
      {"a service naming it while the process list fails",
       [](FakeWindows& os) {
         os.services.services.push_back({u"FirebirdServerDefaultInstance", u"", u"\"" + kOld + u"firebird.exe\"",
                                         platform::kServiceDemandStart, platform::kServiceStopped});
         os.processes.snapshotFails = true;
       },
       "liveOldFolder"},
  };
  for (const Row& row : rows) {
    FakeWindows machine;
    OldFolder(machine);
    row.prepare(machine);
    EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0) << row.what << "\n"
                                                           << platform::ToUtf8(machine.console.error);
    const json report = json::parse(platform::ToUtf8(machine.console.output));
    EXPECT_EQ(KeptAs(report), row.kept) << row.what << "\n" << report["remains"].dump(2);
    EXPECT_EQ(machine.files.FileExists(kOld + u"data\\LOJA.FDB"), !row.kept.empty()) << row.what;
  }
}

// Only the parts of the look that could name a server's folder anywhere
// hold a purge: the search for server programs reads the candidates alone,
// and a client library names no server.
TEST(PartsThatHoldThePurgeTest, AreThoseThatCouldNameAServersFolderAnywhere) {
  auto failed = [](const char16_t* section) {
    RemainsSearch search;
    search.failures.push_back(RemainsFailure{u"folder:C:\\X\\", 5u, u"", section});
    return PartsThatHoldThePurge(search);
  };
  using Parts = std::vector<std::u16string>;
  for (const char16_t* part : {u"services", u"uninstallEntries", u"instances", u"startupEntries", u"processes"}) {
    EXPECT_EQ(failed(part), Parts{part}) << platform::ToUtf8(part);
  }
  EXPECT_EQ(failed(u"serverPrograms"), Parts{});
  EXPECT_EQ(failed(u"clientLibraries"), Parts{});

  RemainsSearch running;
  running.remains.push_back(RemainingRunningServer{u"firebird.exe", 7, u"D:\\Fb\\firebird.exe", true});
  EXPECT_EQ(PartsThatHoldThePurge(running), Parts{});
  running.remains.push_back(RemainingRunningServer{u"fbserver.exe", 8, std::nullopt, false});
  EXPECT_EQ(PartsThatHoldThePurge(running), Parts{u"runningServerPath"});
}

// With the service manager refusing its listing, a folder named only by a
// Firebird service is kept, and each output says so its own way: the plain
// run's console is unchanged, standard error says it, the preview's line
// and the report name the failed part. Its database keeps its day: the
// first run that can look deletes it.
TEST_F(FakeTest, AFolderNamedOnlyByAServiceIsKeptWhenTheServiceManagerRefusesItsListing) {
  OldFolder(os);
  os.services.services.push_back({u"FirebirdServerDefaultInstance", u"",
                                  u"\"" + kOld + u"firebird.exe\" -s DefaultInstance", platform::kServiceAutoStart,
                                  platform::kServiceStopped});
  os.services.refused = true;
  const std::u16string folder = u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0_OLD010124\\";

  EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
  EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n" + folder + u"\r\n");
  EXPECT_EQ(os.console.error,
            U("fbsweep: a pasta ") + folder +
                U(" não é excluída porque parte da busca por servidores falhou (services): nenhuma execução a "
                  "exclui enquanto essa parte falhar\r\n"));
  EXPECT_TRUE(os.files.FileExists(kOld + u"data\\LOJA.FDB"));

  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 1);
  EXPECT_NE(os.console.output.find(U("[PLANEJADO] Permanece a pasta ") + folder +
                                   U(", que não é excluída porque parte da busca por servidores falhou (services): "
                                     "nenhuma execução a exclui enquanto essa parte falhar\r\n")),
            std::u16string::npos)
      << platform::ToUtf8(os.console.output);
  EXPECT_EQ(os.console.output.find(u"Excluir"), std::u16string::npos) << platform::ToUtf8(os.console.output);

  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const json report = json::parse(platform::ToUtf8(os.console.output));
  const json expected = {{"kind", "lookFailedOldFolder"},
                         {"path", platform::ToUtf8(folder)},
                         {"failedParts", {"services"}},
                         {"server", false}};
  EXPECT_EQ(KeptAs(report), "lookFailedOldFolder: services");
  for (const json& remain : report["remains"]) {
    if (remain["kind"] == "lookFailedOldFolder") {
      EXPECT_EQ(remain, expected);
    }
  }
  ASSERT_EQ(report["databases"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["databases"][0]["state"], "kept");
  EXPECT_EQ(report["databases"][0]["deleteFrom"], "2024-03-02");

  // Once the manager answers, the next run purges the folder.
  os.services.refused = false;
  os.services.services.clear();
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
  EXPECT_FALSE(os.files.DirectoryExists(kOld));
}

// An "_OLD" folder that is not due yet is not looked at for servers: it is
// no live folder, and its databases keep the day a run deletes them.
TEST_F(FakeTest, AnOldFolderNotYetDueIsNoLiveFolderAndItsDatabasesKeepTheirDay) {
  const std::u16string young = kPf + u"Firebird_3_0_OLD011226\\";  // 1 December 2026: due from 31 January 2027
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.files.AddFile(young + u"firebird.exe");
  os.files.AddFileWithContent(young + u"LOJA.FDB", "db");
  os.processes.Run(young + u"firebird.exe");
  os.services.refused = true;
  EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), 0);
  const json report = json::parse(platform::ToUtf8(os.console.output));
  EXPECT_EQ(KeptAs(report), "") << report.dump(2);
  ASSERT_EQ(report["databases"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["databases"][0]["deleteFrom"], "2027-01-31");
}

}  // namespace
