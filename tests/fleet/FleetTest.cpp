// The fleet summary: reading reports of every version and kind of damage,
// choosing each machine's newest, its state, and the page and CSV made of it.
#include <gtest/gtest.h>

#include <map>

#include "fleet/FleetPage.h"
#include "fleet/FleetReport.h"
#include "fleet/FleetSummary.h"

namespace {

using fleet::FleetState;

const std::int64_t kNow = *fleet::ParseUtc("2026-12-15T12:00:00Z");

std::vector<fleet::FleetRow> FixtureRows() {
  return fleet::Summarize(fleet::ReadReportFolder(FLEET_REPORTS), {kNow, 7});
}

const fleet::FleetRow* RowOf(const std::vector<fleet::FleetRow>& rows, const std::string& file) {
  for (const auto& row : rows) {
    if (row.file == file) return &row;
  }
  return nullptr;
}

TEST(FleetSummaryTest, EachMachineGetsTheStateOfItsNewestReport) {
  const auto rows = FixtureRows();
  const std::map<std::string, FleetState> expected = {
      {"CAIXA-01.json", FleetState::Clean},        // run, exit 0, only a client library left
      {"CAIXA-02.json", FleetState::Pending},      // preview said 3
      {"CAIXA-03.json", FleetState::NeedsPerson},  // preview said 4
      {"CAIXA-04.json", FleetState::NeedsPerson},  // run left a server behind
      {"CAIXA-05.json", FleetState::Failed},
      {"CAIXA-06.json", FleetState::Busy},
      {"CAIXA-07.json", FleetState::Stale},  // 25 days without a report
      {"CAIXA-08.json", FleetState::Clean},  // newer than caixa-08-monday.json's preview
      {"LOJA-V1.json", FleetState::Clean},
      {"S\xC3\x83O-PAULO-01.json", FleetState::Clean},
      {"injection.json", FleetState::Pending},
      {"other.json", FleetState::Unreadable},
      {"truncated.json", FleetState::Unreadable},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& [file, state] : expected) {
    const fleet::FleetRow* row = RowOf(rows, file);
    ASSERT_NE(row, nullptr) << file;
    EXPECT_EQ(row->state, state) << file << ": " << fleet::StateCode(row->state);
  }
  // Those that need attention come first, clean machines last.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].state, rows[i].state);
  EXPECT_EQ(rows.front().report->machine, "CAIXA-03");

  const fleet::FleetRow& twice = *RowOf(rows, "CAIXA-08.json");
  EXPECT_EQ(twice.reports, 2);
  EXPECT_EQ(twice.report->mode, "run");
  EXPECT_EQ(RowOf(rows, "LOJA-V1.json")->report->remains, std::nullopt);
  EXPECT_EQ(RowOf(rows, "truncated.json")->reason.rfind("n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte ", 0), 0u);
  EXPECT_EQ(RowOf(rows, "other.json")->reason.find("schemaVersion") != std::string::npos, true);

  const auto& removed = RowOf(rows, "CAIXA-01.json")->report->removed;
  const std::vector<std::string> expectedRemoved = {
      "desinstalador C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\unins000.exe",
      "3 arquivo(s) *.dll em C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\",
      "pasta renomeada para C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD151226_081539",
      "pasta exclu\xC3\xAD" "da C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_25_OLD160926_101500\\",
      "processo fbserver.exe (PID 1184)"};
  EXPECT_EQ(removed, expectedRemoved);
  EXPECT_EQ(*RowOf(rows, "CAIXA-03.json")->report->remains,
            (std::vector<std::string>{
                "servi\xC3\xA7o FirebirdServerDefaultInstance (Firebird Server - DefaultInstance), running",
                "entrada de desinstala\xC3\xA7\xC3\xA3o Firebird 3.0.10 (x64) 3.0.10 (64 bits)",
                "inst\xC3\xA2ncia DefaultInstance: C:\\Program Files\\Firebird\\Firebird_3_0\\"}));
}

TEST(FleetSummaryTest, StatesFollowModeExitCodeAndWhatRemains) {
  struct Case {
    const char* mode;
    std::int64_t exitCode;
    std::optional<bool> serverRemains;
    FleetState state;
  } cases[] = {
      {"plan", 0, std::nullopt, FleetState::Clean},       {"plan", 3, true, FleetState::Pending},
      {"plan", 4, true, FleetState::NeedsPerson},         {"plan", 2, std::nullopt, FleetState::Failed},
      {"plan", 1618, std::nullopt, FleetState::Busy},     {"run", 0, false, FleetState::Clean},
      {"run", 0, std::nullopt, FleetState::Clean},        {"run", 0, true, FleetState::NeedsPerson},
      {"run", 1, std::nullopt, FleetState::Failed},       {"run", 1618, std::nullopt, FleetState::Busy},
  };
  for (const auto& c : cases) {
    fleet::MachineReport report;
    report.mode = c.mode;
    report.exitCode = c.exitCode;
    report.serverRemains = c.serverRemains;
    EXPECT_EQ(fleet::StateOf(report), c.state) << c.mode << " " << c.exitCode;
  }
}

std::string Report(const std::string& machine, const std::string& ended, const std::string& extra = "") {
  return R"({"schemaVersion": 2, "mode": "run", "machine": ")" + machine + R"(", "startedUtc": ")" + ended +
         R"(", "endedUtc": ")" + ended + R"(", "candidates": [], "processesEnded": [], "changed": false, "exitCode": 0)" +
         extra + "}\n";
}

TEST(FleetReportTest, ReadsWhatWindowsMayHaveMadeOfAReportAndRefusesTheRest) {
  const std::string good = Report("CAIXA-01", "2026-12-15T08:00:00Z");
  std::string utf16 = "\xFF\xFE";  // Windows PowerShell's ">" keeps output as UTF-16 with a mark
  for (char c : good) utf16 += std::string{c, '\0'};
  const std::string surrogate =
      Report("CAIXA-01", "2026-12-15T08:00:00Z",
             R"(, "remains": [{"kind": "serverProgram", "path": "C:\\x\ud800y\\fbserver.exe"}])");
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
    const char* reasonHolds;
  } cases[] = {
      {"as written", good, true, ""},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + good, true, ""},
      {"UTF-16 with a mark", utf16, true, ""},
      {"UTF-16 cut in a code unit", utf16.substr(0, utf16.size() - 1), false, "UTF-16"},
      {"a lone surrogate in a name", surrogate, true, ""},
      {"empty", "", false, "vazio"},
      {"cut short", good.substr(0, 40), false, "byte"},
      {"an array", "[1,2]", false, "relat\xC3\xB3rio"},
      {"schema version as text", R"({"schemaVersion": "2"})", false, "schemaVersion"},
      {"another mode", Report("A", "2026-12-15T08:00:00Z").replace(30, 3, "zzz"), false, "mode"},
      {"no machine", Report("", "2026-12-15T08:00:00Z"), false, "machine"},
      {"a day that does not exist", Report("A", "2026-02-30T08:00:00Z"), false, "endedUtc"},
      {"remains not a list", Report("A", "2026-12-15T08:00:00Z", R"(, "remains": {})"), false, "remains"},
      {"invalid UTF-8", Report("A\xC3(", "2026-12-15T08:00:00Z"), false, "JSON"},
      {"trailing garbage", good + "{}", false, "JSON"},
  };
  for (const auto& c : cases) {
    const auto read = fleet::ReadReport(c.bytes);
    EXPECT_EQ(read.report.has_value(), c.readable) << c.name << ": " << read.reason;
    if (!c.readable) {
      EXPECT_NE(read.reason.find(c.reasonHolds), std::string::npos) << c.name << ": " << read.reason;
    }
  }
  EXPECT_EQ(fleet::ReadReport(surrogate).report->remains->at(0),
            "programa do servidor C:\\x\xEF\xBF\xBDy\\fbserver.exe");
  EXPECT_EQ(fleet::ReadReport(utf16).report->machine, "CAIXA-01");
}

TEST(FleetReportTest, UtcTimesRoundTrip) {
  for (const char* text : {"1970-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "2026-12-15T08:15:41Z"}) {
    ASSERT_TRUE(fleet::ParseUtc(text)) << text;
    EXPECT_EQ(fleet::UtcText(*fleet::ParseUtc(text)), text);
  }
  EXPECT_EQ(fleet::ParseUtc("2026-12-15T08:15:41.250Z"), fleet::ParseUtc("2026-12-15T08:15:41Z"));
  for (const char* text : {"2026-12-15 08:15:41Z", "2026-12-15T24:00:00Z", "2025-02-29T00:00:00Z", "2026-12-15T08:15:41",
                           "2026-12-15T08:15:41.Z", "x"}) {
    EXPECT_FALSE(fleet::ParseUtc(text)) << text;
  }
}

TEST(FleetPageTest, PageIsSelfContainedAndShowsNamesAsText) {
  const auto rows = FixtureRows();
  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
  // Nothing runs and nothing is fetched, whatever the reports hold.
  for (const char* never : {"<script", "<img", "<a ", "<link", "url(", "http:", "https:", "@import"}) {
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  }
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("S\xC3\x83O-PAULO-01"), std::string::npos);
  EXPECT_NE(page.find("<li style=\"border-color:#c0392b\"><b>2</b>Precisa de uma pessoa</li>"), std::string::npos);
  EXPECT_NE(page.find("<li style=\"border-color:#27ae60\"><b>4</b>Limpa</li>"), std::string::npos);
  EXPECT_NE(page.find("n\xC3\xA3o informado (vers\xC3\xA3o 1 do relat\xC3\xB3rio)"), std::string::npos);
}

TEST(FleetPageTest, CsvQuotesWhatNeedsItAndKeepsOneLinePerRow) {
  fleet::FleetRow row;
  row.file = "a,b.json";
  row.reason = "say \"no\"\r\nnext";
  const std::string csv = fleet::FleetCsv({row});
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFmaquina,", 0), 0u);
  EXPECT_NE(csv.find(",unreadable,Relat\xC3\xB3rio ileg\xC3\xADvel,,,,\"a,b.json\",\"say \"\"no\"\"  next\"\r\n"),
            std::string::npos)
      << csv;
}

TEST(FleetPageTest, CsvKeepsCellsThatLookLikeFormulasAsText) {
  for (const std::string name : {"=HYPERLINK(\"http://x\",\"y\")", "+1", "-2+3", "@SUM(A1)"}) {
    fleet::FleetRow row;
    row.file = name + ".json";
    const std::string csv = fleet::FleetCsv({row});
    EXPECT_EQ(csv.find("," + name), std::string::npos) << csv;
    EXPECT_NE(csv.find("'" + name.substr(0, 1)), std::string::npos) << csv;
  }
}

}  // namespace
