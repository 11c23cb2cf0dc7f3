// The hold an administrator places with a fbsweep.hold file: a held folder
// is left entirely alone (no service stop, uninstaller, retire, purge, nor
// its servers ended), said on standard error, in the preview and in the
// report; a hold another account made counts for nothing.
#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <utility>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

using nlohmann::json;
using platform::fake::FakeProgram;

const std::u16string kRoot = u"C:\\Program Files\\Firebird\\";
const std::u16string kFb30 = kRoot + u"Firebird_RT_30\\";
const std::u16string kOld = kRoot + u"Firebird_RT_25_OLD010124_101010\\";  // retired a year before the run
// As the scan spells them.
const std::string kRootUpper = "C:\\PROGRAM FILES\\FIREBIRD\\";
const std::string kFb30Upper = kRootUpper + "FIREBIRD_RT_30\\";
const std::string kOldUpper = kRootUpper + "FIREBIRD_RT_25_OLD010124_101010\\";

// A shop's machine: an installation whose server runs and an old retired
// folder, both with data.
struct Shop {
  platform::fake::FakeWindows os;
  std::uint32_t server = 0;

  Shop() {
    os.clock.now = {2025, 1, 10, 9, 0, 0, 0};
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    os.processes.AddProgram(kFb30 + u"unins000.exe", FakeProgram::EndsAtOnce());
    os.files.AddFile(kFb30 + u"fbclient.dll", 10);
    os.files.AddFile(kFb30 + u"data\\LOJA.FDB", 4096);
    os.files.AddFile(kFb30 + u"bin\\firebird.exe", 100);
    server = os.processes.Run(kFb30 + u"bin\\firebird.exe");
    os.files.AddFile(kOld + u"data\\VENDAS.FDB", 8192);
    os.files.AddFile(kOld + u"xml\\nfe.xml", 100);
  }

  // Everything the two folders hold, to compare before and after.
  std::vector<std::u16string> Tree() {
    std::vector<std::u16string> paths;
    for (const auto& p : {kFb30 + u"unins000.exe", kFb30 + u"fbclient.dll", kFb30 + u"data\\LOJA.FDB",
                          kOld + u"data\\VENDAS.FDB", kOld + u"xml\\nfe.xml"}) {
      if (os.files.FileExists(p)) paths.push_back(p);
    }
    return paths;
  }

  json Report(int code) {
    os.console.output.clear();
    EXPECT_EQ(RunFromCommandLine({u"--json"}, nullptr), code) << platform::ToUtf8(os.console.error);
    return json::parse(platform::ToUtf8(os.console.output));
  }
};

std::vector<json> Remains(const json& report, const std::string& kind) {
  std::vector<json> found;
  for (const json& remain : report["remains"]) {
    if (remain["kind"] == kind) found.push_back(remain);
  }
  return found;
}

using FolderHoldTest = FakeTest;

// Wherever a trusted hold lies that covers a folder, the run leaves that
// folder as it was; a hold beside it, or a folder that merely has the name,
// holds nothing.
TEST_F(FolderHoldTest, AHoldInTheFolderAboveItOrBeneathItKeepsTheRunAway) {
  struct Case {
    const char* what;
    std::u16string holdFile;
    bool asFolder;
    bool fb30Held, oldHeld;
  } cases[] = {
      {"in the folder, any letter case", kFb30 + u"FbSweep.Hold", false, true, false},
      {"in Program Files\\Firebird: the whole root", kRoot + u"fbsweep.hold", false, true, true},
      {"in a folder beneath the retired one", kOld + u"xml\\fbsweep.hold", false, false, true},
      {"beside them, in another folder", u"C:\\Program Files\\Outro\\fbsweep.hold", false, false, false},
      {"a folder of that name", kFb30 + u"fbsweep.hold", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    auto& os = shop.os;
    if (c.asFolder) {
      os.files.AddDirectory(c.holdFile);
    } else {
      os.files.AddFile(c.holdFile);
    }
    const json report = shop.Report(0);
    // Program Files\Firebird is a candidate of its own, held with anything
    // beneath it: an uninstaller there could take the held folder along.
    std::vector<std::string> expected;
    if (c.fb30Held || c.oldHeld) expected.push_back(kRootUpper);
    if (c.oldHeld) expected.push_back(kOldUpper);
    if (c.fb30Held) expected.push_back(kFb30Upper);
    const auto held = Remains(report, "heldFolder");
    std::vector<std::string> paths;
    for (const json& h : held) paths.push_back(h["path"]);
    EXPECT_EQ(paths, expected) << report["remains"].dump(2);
    // The installation: no stop, no uninstaller, no retire, its server running.
    EXPECT_EQ(os.processes.creations.empty(), c.fb30Held);
    EXPECT_EQ(os.processes.IsRunning(shop.server), c.fb30Held);
    EXPECT_EQ(os.files.DirectoryExists(kFb30), c.fb30Held);
    // The retired folder: no purge; every file stays, and its databases have
    // no deletion day.
    EXPECT_EQ(os.files.FileExists(kOld + u"xml\\nfe.xml"), c.oldHeld);
    if (c.oldHeld) {
      for (const json& database : report["databases"]) {
        if (database["folder"] == kOldUpper) {
          EXPECT_TRUE(database["deleteFrom"].is_null());
        }
      }
    }
    for (const json& h : held) {
      EXPECT_EQ(platform::FromUtf8(h["holdFile"].get<std::string>()).size(), c.holdFile.size());
      EXPECT_EQ(h["owner"], "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");  // TrustedInstaller
      EXPECT_EQ(h["server"], false);
    }
  }
}

TEST_F(FolderHoldTest, APlainRunSaysTheHoldOnStandardErrorOnlyAndTouchesNothingOfTheFolder) {
  Shop shop;
  auto& os = shop.os;
  os.files.AddFile(kFb30 + u"fbsweep.hold");
  os.files.AddFile(kOld + u"fbsweep.hold");
  const std::vector<std::u16string> before = shop.Tree();
  EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
  EXPECT_EQ(shop.Tree(), before);
  EXPECT_TRUE(os.processes.IsRunning(shop.server));
  EXPECT_TRUE(os.processes.creations.empty());
  EXPECT_TRUE(os.processes.shellLaunches.empty());
  // The console holds the run's own lines only: each candidate, nothing more.
  EXPECT_EQ(os.console.output,
            u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_25_OLD010124_101010\\\r\n"
            u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30\\\r\n");
  EXPECT_NE(os.console.error.find(u"fica como est\u00E1: mantida por " + platform::FromUtf8(kFb30Upper) +
                                  u"fbsweep.hold\r\n"),
            std::u16string::npos)
      << platform::ToUtf8(os.console.error);
}

TEST_F(FolderHoldTest, ThePreviewListsEachHeldFolderAndKeepsItsExitCodes) {
  Shop shop;
  auto& os = shop.os;
  os.files.AddFile(kRoot + u"fbsweep.hold");
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 4);  // the held server stays: a person decides
  const std::u16string& out = os.console.output;
  const std::u16string hold = platform::FromUtf8(kRootUpper) + u"fbsweep.hold (dono ";
  for (const std::string& folder : {kRootUpper, kOldUpper, kFb30Upper}) {
    EXPECT_NE(out.find(u"[PLANEJADO] Permanece a pasta " + platform::FromUtf8(folder) + u", mantida por " + hold),
              std::u16string::npos)
        << platform::ToUtf8(out);
  }
  // Each database is listed in its own held folder, with no deletion day.
  EXPECT_NE(out.find(u"VENDAS.FDB (8192 bytes) na pasta " + platform::FromUtf8(kOldUpper) +
                     u", que nenhuma execu\u00E7\u00E3o exclui"),
            std::u16string::npos)
      << platform::ToUtf8(out);
  EXPECT_EQ(out.find(u"[PLANEJADO] Excluir"), std::u16string::npos) << platform::ToUtf8(out);
  EXPECT_EQ(out.find(u"[PLANEJADO] Executar"), std::u16string::npos) << platform::ToUtf8(out);
}

// A hold file any user could drop would let any user keep an old server:
// one whose owner the run does not trust is listed as ignored, and the run
// goes on as if it were not there. (Wine gives every file the run's own
// account as owner, so only the fake shows this.)
TEST_F(FolderHoldTest, AHoldAnotherAccountMadeIsIgnoredAndTheFolderGoesAsBefore) {
  Shop shop;
  auto& os = shop.os;
  const std::u16string user = u"S-1-5-21-1-2-3-1001";
  os.files.AddFile(kRoot + u"fbsweep.hold").security = platform::EntrySecurity{user, true, {}};
  // An administrator whose unelevated programs could have made it counts no more.
  const std::u16string admin = u"S-1-5-21-1-2-3-1002";
  os.processes.standings[admin] = {platform::AccountStanding::Membership::Member, false};
  os.files.AddFile(kFb30 + u"fbsweep.hold").security = platform::EntrySecurity{admin, true, {}};
  // A second name for a file SYSTEM owns is no hold SYSTEM placed.
  os.files.AddFile(kOld + u"fbsweep.hold").links = 2;
  const json report = shop.Report(0);
  EXPECT_TRUE(Remains(report, "heldFolder").empty());
  const auto ignored = Remains(report, "ignoredHold");
  ASSERT_EQ(ignored.size(), 3u) << report["remains"].dump(2);
  // Program Files\Firebird's own first, then the one found beneath it.
  EXPECT_EQ(ignored[0]["owner"], platform::ToUtf8(user));
  EXPECT_EQ(ignored[0]["path"], kRootUpper);
  EXPECT_EQ(ignored[0]["holdFile"], kRootUpper + "fbsweep.hold");
  EXPECT_EQ(ignored[1]["owner"], platform::ToUtf8(admin));
  EXPECT_EQ(ignored[1]["holdFile"], kRootUpper + "Firebird_RT_30\\fbsweep.hold");
  EXPECT_EQ(ignored[1]["server"], false);
  EXPECT_EQ(ignored[2]["holdFile"],
            kRootUpper + "Firebird_RT_25_OLD010124_101010\\fbsweep.hold");  // found beneath the root
  // Removed as before: uninstalled and retired, the old folder purged.
  EXPECT_FALSE(os.processes.creations.empty());
  EXPECT_FALSE(os.processes.IsRunning(shop.server));
  EXPECT_FALSE(os.files.DirectoryExists(kFb30));
  EXPECT_FALSE(os.files.DirectoryExists(kOld));
}

// An owner the run trusts: SYSTEM, Administrators, TrustedInstaller, its own.
TEST_F(FolderHoldTest, AHoldOwnedByAnAdministratorAccountTheRunTrustsCounts) {
  for (const std::u16string owner : {u"S-1-5-18", u"S-1-5-32-544", u"S-1-5-21-0-0-0-1000"}) {
    SCOPED_TRACE(platform::ToUtf8(owner));
    Shop shop;
    shop.os.files.AddFile(kFb30 + u"fbsweep.hold").security = platform::EntrySecurity{owner, true, {}};
    const json report = shop.Report(0);
    const auto held = Remains(report, "heldFolder");
    ASSERT_EQ(held.size(), 2u);  // with Program Files\Firebird, which holds it
    EXPECT_EQ(held[1]["path"], kFb30Upper);
    EXPECT_EQ(held[1]["owner"], platform::ToUtf8(owner));
    EXPECT_TRUE(shop.os.processes.IsRunning(shop.server));
  }
}

// The hold search fails closed: where it could not look (a place in a
// folder's tree, or above it, that exists but may not be listed; the search
// failing), a hold may lie unseen, so the folder is left as alone as a held
// one. A place that is not there is no failure, and a hold found is an answer.
TEST_F(FolderHoldTest, AFolderWhoseLookForAHoldFailedIsLeftAloneAndSaidSo) {
  const std::string kData = "C:\\PROGRAM FILES\\FIREBIRD\\Firebird_RT_30\\data\\";  // as the root's walk spells it
  const std::string kFb30Data = kFb30Upper + "data\\";
  using Failed = std::vector<std::pair<std::string, std::string>>;  // folder, place
  struct Case {
    const char* what;
    std::function<void(platform::fake::FakeWindows&)> prepare;
    Failed failed;
    bool fb30Alone, oldAlone;
    int planCode;
  } cases[] = {
      {"a folder beneath the installation that cannot be listed",
       [](platform::fake::FakeWindows& os) { os.files.Find(kFb30 + u"data")->refusesListing = true; },
       {{kRootUpper, kData}, {kFb30Upper, kFb30Data}},
       true,
       false,
       1},
      {"a folder above every candidate that cannot be listed",
       [](platform::fake::FakeWindows& os) { os.files.Find(u"C:\\Program Files")->refusesListing = true; },
       {{kRootUpper, "C:\\PROGRAM FILES\\"}, {kOldUpper, "C:\\PROGRAM FILES\\"}, {kFb30Upper, "C:\\PROGRAM FILES\\"}},
       true,
       true,
       1},
      // The root is looked at first and its walk meets the failure: no
      // folder's look ends.
      {"the search failing inside it",
       [](platform::fake::FakeWindows& os) {
         os.files.onSearch = [](const std::u16string& pattern) {
           if (platform::fake::FoldUpper(pattern) == platform::fake::FoldUpper(kFb30 + u"data\\*")) {
             throw std::runtime_error("the search failed");
           }
         };
       },
       {{kRootUpper, kData}, {kOldUpper, kData}, {kFb30Upper, kData}},
       true,
       true,
       1},
      {"a folder gone between its listing and its own",
       [](platform::fake::FakeWindows& os) {
         os.files.AddDirectory(kFb30 + u"logs");
         os.files.onSearch = [&os](const std::u16string& pattern) {
           if (platform::fake::FoldUpper(pattern).find(u"\\LOGS\\*") != std::u16string::npos) {
             os.files.RemoveEmptyDirectory(kFb30 + u"logs");
           }
         };
       },
       {},
       false,
       false,
       3},
      {"a trusted hold found beside a folder that cannot be listed",
       [](platform::fake::FakeWindows& os) {
         os.files.Find(kFb30 + u"data")->refusesListing = true;
         os.files.AddFile(kFb30 + u"fbsweep.hold");
       },
       {},
       true,
       false,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    auto& os = shop.os;
    c.prepare(os);
    // Each folder's line with the place it names, after `start`; what is
    // missing, if any.
    auto said = [&c](const std::u16string& start, const std::u16string& text) {
      std::u16string missing;
      for (const auto& [folder, place] : c.failed) {
        const std::u16string line =
            start + platform::FromUtf8(folder) +
            u" n\u00E3o \u00E9 alterada porque a busca por fbsweep.hold n\u00E3o p\u00F4de olhar " +
            platform::FromUtf8(place);
        if (text.find(line) == std::u16string::npos) missing += line + u"\n";
      }
      return platform::ToUtf8(missing);
    };
    // The preview lists each such folder; its look was incomplete.
    EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), c.planCode) << platform::ToUtf8(os.console.output);
    const std::u16string plan = os.console.output;
    for (const auto& [folder, place] : c.failed) {
      EXPECT_NE(plan.find(u"[PLANEJADO] Permanece a pasta " + platform::FromUtf8(folder) +
                          u", que n\u00E3o \u00E9 alterada porque a busca por fbsweep.hold n\u00E3o p\u00F4de olhar " +
                          platform::FromUtf8(place) + u": nenhuma"),
                std::u16string::npos)
          << platform::ToUtf8(plan);
    }

    // A plain run: its console unchanged, one line on standard error each.
    c.prepare(os);  // each run meets the case anew (a folder gone comes back)
    os.console.output.clear();
    os.console.error.clear();
    EXPECT_EQ(RunFromCommandLine({}, nullptr), 0);
    EXPECT_EQ(os.console.output.find(u"fbsweep.hold"), std::u16string::npos) << platform::ToUtf8(os.console.output);
    if (c.fb30Alone && c.oldAlone) {
      EXPECT_EQ(os.console.output, platform::FromUtf8(kRootUpper + "\r\n" + kOldUpper + "\r\n" + kFb30Upper + "\r\n"));
    }
    EXPECT_EQ(said(u"fbsweep: a pasta ", os.console.error), "") << platform::ToUtf8(os.console.error);
    std::size_t lines = 0;
    for (auto at = os.console.error.find(u"busca por fbsweep.hold"); at != std::u16string::npos;
         at = os.console.error.find(u"busca por fbsweep.hold", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.failed.size()) << platform::ToUtf8(os.console.error);
    // No stop, no uninstaller, no retire, no purge, its server running.
    EXPECT_EQ(os.processes.creations.empty(), c.fb30Alone);
    EXPECT_EQ(os.processes.IsRunning(shop.server), c.fb30Alone);
    EXPECT_EQ(os.files.DirectoryExists(kFb30), c.fb30Alone);
    EXPECT_EQ(os.files.FileExists(kOld + u"xml\\nfe.xml"), c.oldAlone);

    // The report names each folder and the place; a retired one's databases
    // keep their day, as where the look for live servers failed.
    c.prepare(os);
    const json report = shop.Report(0);
    Failed listed;
    for (const json& r : Remains(report, "holdLookFailed")) {
      listed.emplace_back(r["path"], r["place"]);
      EXPECT_EQ(r["server"], false);
    }
    EXPECT_EQ(listed, c.failed) << report["remains"].dump(2);
    if (c.oldAlone) {
      ASSERT_FALSE(report["databases"].empty());
      for (const json& database : report["databases"]) {
        if (database["folder"] == kOldUpper) {
          EXPECT_EQ(database["deleteFrom"], "2024-03-02");
        }
      }
    }
  }
}

}  // namespace
