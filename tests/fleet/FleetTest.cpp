// The fleet summary: reading reports of every version and kind of damage,
// choosing each machine's newest, its state, and the page and CSV made of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "fleet/ExpectedMachines.h"
#include "fleet/FleetPage.h"
#include "fleet/FleetReport.h"
#include "fleet/FleetSummary.h"

namespace {

using fleet::FleetState;

// The page's clock is fixed, so ages hold on whatever day the tests run: CAIXA-07's 25 days, or
// the month-old reports measured against the limit of 7 days. The optional is dereferenced without
// a check while the program starts, so the text has to stay one that ParseUtc accepts.
const std::int64_t kNow = *fleet::ParseUtc("2026-12-15T12:00:00Z");

// The fixture folder as the system reads it, with the owners a Windows
// share would show: files have none here.
class OwnedShare final : public fleet::ShareAccess {
 public:
  explicit OwnedShare(std::map<std::string, std::string> owners) : owners_(std::move(owners)) {}
  // The system's share does the real read first, and the owner is put in afterwards, so an entry
  // in owners_ wins over whatever that read left there. A file without an entry keeps what the
  // system reported.
  void Read(const std::filesystem::path& path, std::uintmax_t limit, fleet::ReportFile& file) override {
    system_->Read(path, limit, file);
    // The lookup is by file.name, the bare name with its extension, and it is exact:
    // "CAIXA-01.json" matches, while a path or another letter case would silently leave the owner
    // as it was.
    if (auto owner = owners_.find(file.name); owner != owners_.end()) file.owner = owner->second;
  }
  // These tests take the page and the CSV as strings from FleetHtml and FleetCsv, so this share
  // has nothing to write and answers each attempt with a failure.
  bool WriteWhole(const std::filesystem::path&, const std::string&, std::string&) override { return false; }
  void Say(bool, const std::string&) override {}

 private:
  std::unique_ptr<fleet::ShareAccess> system_ = fleet::SystemShare();
  std::map<std::string, std::string> owners_;
};

// Runs the whole fixture folder through the summary, handing each file to Add as it is read, with
// kNow as the page's time and 7 days as the age limit. The rows are used after the share and the
// Summarizer are gone, so what a row points to must live on with it.
std::vector<fleet::FleetRow> FixtureRows(std::map<std::string, std::string> owners = {}) {
  OwnedShare share(std::move(owners));
  fleet::Summarizer summary({kNow, 7});
  fleet::ReadReportFolder(FLEET_REPORTS, share, [&](const fleet::ReportFile& file) { summary.Add(file); });
  return summary.Rows();
}

// Finds a row by the file whose report counts, not by machine, because two rows can name the same
// machine. The pointer leads into the caller's vector and dies with it. A missing file gives
// nullptr, which most callers dereference unchecked, so a renamed fixture file shows up as a crash
// there.
const fleet::FleetRow* RowOf(const std::vector<fleet::FleetRow>& rows, const std::string& file) {
  for (const auto& row : rows) {
    if (row.file() == file) return &row;
  }
  return nullptr;
}

// The folder's 24 files make 22 rows here. caixa-08-monday.json and CAIXA-09-relogio.json join
// their machine's row, while CAIXA-14.json stays apart because its owner differs from the machine
// it names. Without the owners map it would join CAIXA-01 and leave 21 rows, the number the
// console line gives.
TEST(FleetSummaryTest, EachMachineGetsTheStateOfTheReportThatCounts) {
  const auto rows = FixtureRows({{"CAIXA-01.json", "LOJA\\CAIXA-01$"},
                                 {"CAIXA-14.json", "LOJA\\CAIXA-14$"},
                                 {"CAIXA-08.json", "LOJA\\Administrador"}});
  // Keyed by file because the machine's name would not do: CAIXA-14.json names CAIXA-01, and an
  // unreadable file gives no machine at all.
  const std::map<std::string, FleetState> expected = {
      {"CAIXA-01.json", FleetState::Clean},        // run, exit 0, only a client library left
      {"CAIXA-02.json", FleetState::Pending},      // preview said 3
      {"CAIXA-03.json", FleetState::NeedsPerson},  // preview said 4
      {"CAIXA-04.json", FleetState::NeedsPerson},  // run left a server behind
      {"CAIXA-05.json", FleetState::Failed},
      {"CAIXA-06.json", FleetState::Busy},
      {"CAIXA-07.json", FleetState::Stale},         // 25 days without a report
      {"CAIXA-08.json", FleetState::Clean},         // newer than caixa-08-monday.json's preview
      {"CAIXA-09.json", FleetState::NeedsPerson},   // a clean report from 2027 beside it does not count
      {"CAIXA-10.json", FleetState::FutureDated},   // nothing but a report from the future
      {"CAIXA-12.json", FleetState::NeedsPerson},   // its server did not end
      {"CAIXA-13.json", FleetState::NeedsPerson},   // a month old, and still needs a person
      {"CAIXA-14.json", FleetState::OtherMachine},  // CAIXA-14's file in CAIXA-01's name
      {"CAIXA-15.json", FleetState::CouldNotLook},
      {"CAIXA-16.json", FleetState::Clean},        // leftovers only
      {"CAIXA-17.json", FleetState::NeedsPerson},  // an uninstaller it refused to start
      {"split.json", FleetState::Clean},
      {"LOJA-V1.json", FleetState::NeverLooked},
      {"S\xC3\x83O-PAULO-01.json", FleetState::Clean},
      {"injection.json", FleetState::Pending},
      {"other.json", FleetState::Unreadable},
      {"truncated.json", FleetState::Unreadable},
  };
  // The loop below walks the expected files alone, so this count is what catches a row nobody
  // expected. It also guards the unchecked RowOf calls further down, together with the null check
  // inside the loop.
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& [file, state] : expected) {
    const fleet::FleetRow* row = RowOf(rows, file);
    ASSERT_NE(row, nullptr) << file;
    EXPECT_EQ(row->state, state) << file << ": " << fleet::StateCode(row->state);
  }
  // Those that need attention come first, clean machines last.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].state, rows[i].state);
  // Six rows share the first state, and among them the one from CAIXA-03.json leads. This pins the
  // order inside a state, which the comparison of neighbours above leaves open.
  EXPECT_EQ(rows.front().report->machine(), "CAIXA-03");
  EXPECT_EQ(RowOf(rows, "CAIXA-14.json")->report->machine(), "CAIXA-01");
  // CAIXA-14.json names CAIXA-01 too, but its owner is another computer, so it is not counted
  // among CAIXA-01's reports. Were it counted, this would be 2.
  EXPECT_EQ(RowOf(rows, "CAIXA-01.json")->reports, 1);  // the other's report does not speak for it
  // An owner that is a user neither proves nor disproves who wrote the report. The report
  // therefore still counts, and the owner is shown as a note for a person to judge.
  EXPECT_EQ(RowOf(rows, "CAIXA-08.json")->notes().ToVector(),
            std::vector<std::string>{"dono do arquivo: LOJA\\Administrador"});
  EXPECT_EQ(
      RowOf(rows, "CAIXA-09.json")->notes().ToVector(),
      std::vector<std::string>{"relat\xC3\xB3rio com data no futuro: 2027-12-15T09:30:00Z (CAIXA-09-relogio.json)"});
  // One run's processes are split into three lists by what became of them: ended, asked to end but
  // still there, and deliberately kept. A process that slipped into the wrong list would tell the
  // reader that a live server is gone.
  const auto& stuck = *RowOf(rows, "CAIXA-12.json")->report;
  EXPECT_EQ(stuck.removed().ToVector(), std::vector<std::string>{"processo fb_inet_server.exe (PID 2212)"});
  EXPECT_EQ(stuck.notEnded().ToVector(), std::vector<std::string>{"processo firebird.exe (PID 2210)"});
  EXPECT_EQ(stuck.processesKept().ToVector(),
            std::vector<std::string>{"processo fbserver.exe (PID 3300) D:\\Outro\\bin\\fbserver.exe"});
  EXPECT_EQ(RowOf(rows, "CAIXA-15.json")->report->searchFailures().ToVector(),
            std::vector<std::string>{"servi\xC3\xA7os (erro 5): Acesso negado."});
  // remains() is an optional list. Here it is present and empty, meaning that no server was found,
  // while the client library goes to leftovers() so that it does not keep the machine from being
  // clean.
  const auto& leftovers = *RowOf(rows, "CAIXA-16.json")->report;
  EXPECT_EQ(leftovers.remains()->ToVector(), std::vector<std::string>{});
  EXPECT_EQ(leftovers.leftovers().ToVector(),
            std::vector<std::string>{"biblioteca cliente C:\\Windows\\SysWOW64\\fbclient.dll"});

  const fleet::FleetRow& twice = *RowOf(rows, "CAIXA-08.json");
  // Both of CAIXA-08's files are counted, yet the mode shows that the row speaks with the newer
  // run and not with Monday's preview.
  EXPECT_EQ(twice.reports, 2);
  EXPECT_EQ(twice.report->mode(), "run");
  // A missing list is not an empty one. This report says nothing about what remains, which is why
  // its state above is NeverLooked rather than Clean.
  EXPECT_FALSE(RowOf(rows, "LOJA-V1.json")->report->remains());
  // rfind with position 0 tests how the text starts. The byte number after it is left out on
  // purpose, since it depends on where the fixture file happens to be cut.
  EXPECT_EQ(RowOf(rows, "truncated.json")->reason().rfind("n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte ", 0), 0u);
  EXPECT_EQ(RowOf(rows, "other.json")->reason().find("schemaVersion") != std::string::npos, true);

  const auto removed = RowOf(rows, "CAIXA-01.json")->report->removed().ToVector();
  // The order is part of the check: what was done to programs, files and folders comes first, and
  // the ended process last. The literal is split after \xAD because the letters "da" are
  // hexadecimal digits, and C++ would read them as part of the escape.
  const std::vector<std::string> expectedRemoved = {
      "desinstalador C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\unins000.exe",
      "3 arquivo(s) *.dll em C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\",
      "pasta renomeada para C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD151226_081539",
      "pasta exclu\xC3\xAD"
      "da C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_25_OLD160926_101500\\",
      "processo fbserver.exe (PID 1184)"};
  EXPECT_EQ(removed, expectedRemoved);
  EXPECT_EQ(RowOf(rows, "CAIXA-03.json")->report->remains()->ToVector(),
            (std::vector<std::string>{
                "servi\xC3\xA7o FirebirdServerDefaultInstance (Firebird Server - DefaultInstance), running",
                "entrada de desinstala\xC3\xA7\xC3\xA3o Firebird 3.0.10 (x64) 3.0.10 (64 bits)",
                "inst\xC3\xA2ncia DefaultInstance: C:\\Program Files\\Firebird\\Firebird_3_0\\"}));
}

// StateOf sees one report and neither the page's time nor the file's owner, so Stale, FutureDated
// and OtherMachine cannot be decided here. Those come from Summarize and are tested further down.
TEST(FleetSummaryTest, StatesFollowModeExitCodeAndWhatRemains) {
  using Items = std::optional<std::vector<std::string>>;
  // A list that is present and empty, as opposed to std::nullopt. The table depends on the
  // difference: a run with exit 0 is Clean with this value and NeverLooked with std::nullopt.
  const Items none = std::vector<std::string>{};
  // Read the rows as an order of precedence. A failed run stays Failed even with a server item, a
  // server item turns a preview's 3 from Pending into NeedsPerson, and an incomplete search takes
  // Clean away from an exit 0 but leaves a 3 Pending.
  struct Case {
    const char* mode;
    std::int64_t exitCode;
    std::optional<bool> serverRemains;
    Items remains;
    const char* search;
    bool serverItem;
    FleetState state;
  } cases[] = {
      {"plan", 0, std::nullopt, none, "", false, FleetState::Clean},
      {"plan", 3, true, none, "", false, FleetState::Pending},
      {"plan", 4, true, none, "", false, FleetState::NeedsPerson},
      {"plan", 2, std::nullopt, none, "", false, FleetState::Failed},
      {"plan", 1618, std::nullopt, none, "", false, FleetState::Busy},
      {"run", 0, false, none, "complete", false, FleetState::Clean},
      {"run", 0, true, none, "", false, FleetState::NeedsPerson},
      {"run", 1, std::nullopt, none, "", false, FleetState::Failed},
      {"run", 1618, std::nullopt, none, "", false, FleetState::Busy},
      // Clean only where the machine was searched to the end.
      {"run", 0, false, std::nullopt, "", false, FleetState::NeverLooked},
      {"plan", 0, std::nullopt, std::nullopt, "", false, FleetState::NeverLooked},
      {"run", 0, false, none, "notRun", false, FleetState::NeverLooked},
      {"run", 0, false, none, "incomplete", false, FleetState::CouldNotLook},
      {"plan", 3, true, none, "incomplete", false, FleetState::Pending},
      // A server named outright needs a person whatever the exit code said.
      {"run", 0, false, none, "complete", true, FleetState::NeedsPerson},
      {"plan", 3, true, none, "complete", true, FleetState::NeedsPerson},
      {"run", 1, false, none, "complete", true, FleetState::Failed},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh MachineReport and sets just the six fields named in the table,
    // so the others keep their defaults and cannot carry over from the row before.
    fleet::MachineReport report;
    report.mode = c.mode;
    report.exitCode = c.exitCode;
    report.serverRemains = c.serverRemains;
    report.remains = c.remains;
    report.remainsSearch = c.search;
    report.serverItem = c.serverItem;
    EXPECT_EQ(fleet::StateOf(report), c.state) << c.mode << " " << c.exitCode << " " << c.search;
  }
}

// Builds a small readable report of schema version 2. It has no "remains", so on its own it ends
// up NeverLooked, not Clean; tests that want a clean machine must add the list. The arguments are
// pasted in unescaped, so callers write JSON escapes themselves, and `extra` has to begin with a
// comma.
std::string Report(const std::string& machine, const std::string& ended, const std::string& extra = "") {
  return R"({"schemaVersion": 2, "mode": "run", "machine": ")" + machine + R"(", "startedUtc": ")" + ended +
         R"(", "endedUtc": ")" + ended +
         R"(", "candidates": [], "processesEnded": [], "changed": false, "exitCode": 0)" + extra + "}\n";
}

// `text` with its first `from` made `to`: one fault planted in a good report.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Just the first occurrence changes. If `from` is not in the text, find gives npos and replace
  // throws std::out_of_range, so a misspelt pattern stops the test instead of quietly checking the
  // good report.
  return text.replace(text.find(from), from.size(), to);
}

TEST(FleetReportTest, ReadsWhatWindowsMayHaveMadeOfAReportAndRefusesTheRest) {
  const std::string good = Report("CAIXA-01", "2026-12-15T08:00:00Z");
  std::string utf16 = "\xFF\xFE";  // Windows PowerShell's ">" keeps output as UTF-16 with a mark
  // The braces matter: they make a string of two characters, the letter and a zero byte, which is
  // UTF-16 in little-endian order. Widening this way is right for ASCII alone, and the good report
  // holds nothing else.
  for (char c : good) utf16 += std::string{c, '\0'};
  const std::string surrogate =
      Report("CAIXA-01", "2026-12-15T08:00:00Z",
             R"(, "remains": [{"kind": "serverProgram", "path": "C:\\x\ud800y\\fbserver.exe"}])");
  // reasonHolds is a fragment of the refusal, enough to tell which check refused. The row "another
  // mode" counts on the layout of Report(): the three letters of "run" start at offset 30, after
  // {"schemaVersion": 2, "mode": ", so a change to that prefix would move the damage elsewhere.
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
    // The reason is compared for refused rows alone; for readable ones the fragment is not used.
    if (!c.readable) {
      EXPECT_NE(read.reason.find(c.reasonHolds), std::string::npos) << c.name << ": " << read.reason;
    }
  }
  // The lone surrogate becomes U+FFFD, the bytes EF BF BD, and the rest of the path is kept. One
  // odd file name therefore does not cost the machine its whole report.
  EXPECT_EQ(fleet::ReadReport(surrogate).report->remains->at(0),
            "programa do servidor C:\\x\xEF\xBF\xBDy\\fbserver.exe");
  EXPECT_EQ(fleet::ReadReport(utf16).report->machine, "CAIXA-01");
}

// The reader is the summary's own: it takes what RFC 8259 allows and
// nothing else, in the places a hand-written reader most often goes wrong.
TEST(FleetReportTest, TheJsonReaderTakesWhatTheStandardAllowsAndNothingElse) {
  const std::string good = Report("CAIXA-01", "2026-12-15T08:00:00Z");
  const auto with = [&](const std::string& from, const std::string& to) { return Replaced(good, from, to); };
  // Most rows break the grammar, but two are valid JSON that fails as an exit code: 0.0 is not an
  // integer, and 9223372036854775808 is one more than 64 signed bits hold. Literals such as
  // "\xC0\xAF" "01" are split because 0 and 1 are hexadecimal digits and would be drawn into the
  // escape.
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"a leading zero", with("\"exitCode\": 0", "\"exitCode\": 01"), false},
      {"a bare minus", with("\"exitCode\": 0", "\"exitCode\": -"), false},
      {"a point without digits", with("\"exitCode\": 0", "\"exitCode\": 1."), false},
      {"an exponent without digits", with("\"exitCode\": 0", "\"exitCode\": 1e"), false},
      {"an exit code past 64 bits", with("\"exitCode\": 0", "\"exitCode\": 9223372036854775808"), false},
      {"the least 64-bit exit code", with("\"exitCode\": 0", "\"exitCode\": -9223372036854775808"), true},
      {"an exit code with a fraction", with("\"exitCode\": 0", "\"exitCode\": 0.0"), false},
      {"an unknown escape", with("CAIXA-01", "CAIXA\\x01"), false},
      {"a short \\u escape", with("CAIXA-01", "CAIXA\\u01"), false},
      {"a raw control character", with("CAIXA-01", "CAIXA\t01"), false},
      {"an overlong UTF-8 form",
       with("CAIXA-01",
            "CAIXA\xC0\xAF"
            "01"),
       false},
      {"a surrogate written as UTF-8",
       with("CAIXA-01",
            "CAIXA\xED\xA0\x80"
            "01"),
       false},
      {"past U+10FFFF",
       with("CAIXA-01",
            "CAIXA\xF4\x90\x80\x80"
            "01"),
       false},
      {"a four-byte character",
       with("CAIXA-01",
            "CAIXA\xF0\x9F\x98\x80"
            "01"),
       true},
      {"a misspelt literal", with("false", "fals"), false},
      {"a trailing comma", with("\"exitCode\": 0", "\"exitCode\": 0,"), false},
      {"a missing colon", with("\"exitCode\": 0", "\"exitCode\" 0"), false},
      {"a name that is not a string", with("\"exitCode\": 0", "exitCode: 0"), false},
      {"every kind of blank", with("\"exitCode\": 0", "\"exitCode\"\r\n\t : \t0 \r\n"), true},
  };
  for (const auto& c : cases) {
    const auto read = fleet::ReadReport(c.bytes);
    EXPECT_EQ(read.report.has_value(), c.readable) << c.name << ": " << read.reason;
  }
  // Escapes are undone in names and texts.
  const auto escaped =
      fleet::ReadReport(with("\"machine\": \"CAIXA-01\"", "\"ma\\u0063hine\": \"CAIXA-\\u00c3\\ud83d\\ude00\\\"\""));
  ASSERT_TRUE(escaped.report) << escaped.reason;
  EXPECT_EQ(escaped.report->machine, "CAIXA-\xC3\x83\xF0\x9F\x98\x80\"");
  // Being accepted is not enough, so the value is checked too. The magnitude of this number does
  // not fit a positive 64-bit integer, and a reader that parsed the digits first and negated them
  // afterwards would get it wrong.
  EXPECT_EQ(fleet::ReadReport(with("\"exitCode\": 0", "\"exitCode\": -9223372036854775808")).report->exitCode,
            INT64_MIN);
  // Where reading stopped is said, counted from 1.
  EXPECT_EQ(fleet::ReadReport("{\"a\": tru}").reason, "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte 10)");
  // The text ends after 7 bytes with its object still open, so the position given is 8, one past
  // the last byte. In the line above, the brace found where the "e" of "true" belongs is itself
  // byte 10.
  EXPECT_EQ(fleet::ReadReport("{\"a\": 1").reason, "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte 8)");
}

// Each row is a fault a reader could have that no other test notices: the
// text it must refuse or the value it must read.
TEST(FleetReportTest, TheReaderGetsTheEdgesOfTextNumbersAndTimesRight) {
  const std::string good = Report("CAIXA-01", "2026-12-15T08:00:00Z");
  const auto with = [&](const std::string& from, const std::string& to) { return Replaced(good, from, to); };
  // The NUL row passes a length of 9: five letters, a backslash, the NUL and "01". Without the
  // length the string would end at the NUL, and without the split literal \0 followed by 01 would
  // be read as one octal escape. Repeated names are refused where the reader uses the member and
  // ignored where it does not.
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // what the reason holds; empty where the report is read
  } cases[] = {
      {"a backslash before a NUL byte",
       with("CAIXA-01", std::string("CAIXA\\\0"
                                    "01",
                                    9)),
       "JSON"},
      {"the integer just below the least 64-bit one", with("\"exitCode\": 0", "\"exitCode\": -9223372036854775809"),
       "exitCode"},
      {"an ended time with ten digits of fraction", Report("A", "2026-12-15T08:00:00.1234567890Z"), "endedUtc"},
      {"an ended time with nineteen digits of fraction", Report("A", "2026-12-15T08:00:00.9999999999999999999Z"),
       "endedUtc"},
      {"an ended time with nine digits of fraction", Report("A", "2026-12-15T08:00:00.999999999Z"), ""},
      {"a repeated machine", with("\"machine\": \"CAIXA-01\"", "\"machine\": \"A\", \"machine\": \"B\""),
       "campo machine repetido"},
      {"a repeated machine, one name escaped",
       with("\"machine\": \"CAIXA-01\"", "\"machine\": \"A\", \"m\\u0061chine\": \"B\""), "campo machine repetido"},
      {"a repeated exit code", with("\"exitCode\": 0", "\"exitCode\": 0, \"exitCode\": 4"), "exitCode repetido"},
      {"a repeated member of a listed item",
       Report("A", "2026-12-15T08:00:00Z", R"(, "remains": [{"kind": "serverProgram", "kind": "clientLibrary"}])"),
       "kind repetido"},
      {"a repeated member nobody reads", with("\"exitCode\": 0", "\"exitCode\": 0, \"x\": 1, \"x\": 2"), ""},
  };
  for (const auto& c : cases) {
    const auto read = fleet::ReadReport(c.bytes);
    // An empty refusal marks a row that must be read, so this single comparison serves both kinds
    // of row.
    EXPECT_EQ(read.report.has_value(), *c.refusal == '\0') << c.name << ": " << read.reason;
    // Searching for an empty fragment succeeds at position 0, so for the readable rows this line
    // holds by itself and the check above does the work.
    EXPECT_NE(read.reason.find(c.refusal), std::string::npos) << c.name << ": " << read.reason;
  }

  // A lone low surrogate is shown as U+FFFD, as a lone high one is.
  const auto low = fleet::ReadReport(with("CAIXA-01", "CAIXA-\\udc0001"));
  ASSERT_TRUE(low.report) << low.reason;
  EXPECT_EQ(low.report->machine,
            "CAIXA-\xEF\xBF\xBD"
            "01");

  // A database's time with a long fraction is no time; nine digits are one.
  const auto database = [&](const char* written) {
    // Wraps one database with the given time in a good report and returns the time as read. The -1
    // stands for a report that was refused as a whole, which keeps a failure from dereferencing an
    // empty optional.
    const auto read = fleet::ReadReport(Report(
        "A", "2026-12-15T08:00:00Z",
        R"(, "databases": [{"path": "C:\\x.fdb", "state": "kept", "lastWriteUtc": ")" + std::string(written) + "\"}]"));
    return read.report ? read.report->databases.at(0).lastWriteSeconds : -1;
  };
  // A bad time costs the database its time and nothing more, while the same fraction in endedUtc
  // refuses the whole report. The report's own time decides which report counts, so it cannot be
  // left unknown.
  EXPECT_EQ(database("2026-12-01T10:00:00.1234567890Z"), fleet::kNoTime);
  EXPECT_EQ(database("2026-12-01T10:00:00.99999999999999999999Z"), fleet::kNoTime);
  // Nine digits are accepted and then dropped, so the result equals the whole second.
  EXPECT_EQ(database("2026-12-01T10:00:00.123456789Z"), *fleet::ParseUtc("2026-12-01T10:00:00Z"));

  // A process an older report lists without "ended" was ended; one that
  // says it was not is listed as not ended.
  const auto processes = fleet::ReadReport(with(
      "\"processesEnded\": []",
      R"("processesEnded": [{"image": "fbserver.exe", "pid": 7}, {"image": "fbguard.exe", "pid": 8, "ended": false}])"));
  // The first process has no "ended" member and the second has it as false. Absence must therefore
  // be read as true, or the processes in older reports would be listed as still running.
  ASSERT_TRUE(processes.report) << processes.reason;
  EXPECT_EQ(processes.report->removed, std::vector<std::string>{"processo fbserver.exe (PID 7)"});
  EXPECT_EQ(processes.report->notEnded, std::vector<std::string>{"processo fbguard.exe (PID 8)"});
}

// Far more values than a report has, yet within the bound: read whole, and
// the reader goes on to the next report as before.
TEST(FleetReportTest, AReportOfManyValuesWithinTheBoundIsRead) {
  // One reader serves all four reads, which is the point: report() shows the latest read, so
  // anything left over from a huge report would appear in the small one after it.
  fleet::ReportReader reader;
  for (const std::size_t values : {std::size_t{150000}, fleet::kMostValues - 50}) {
    std::string items;
    items.reserve(values * 4);
    // The loop and the line after it make values - 39 numbers. The remainder leaves room for the
    // report's own members, so the larger case comes close to kMostValues without crossing it.
    for (std::size_t i = 0; i < values - 40; ++i) items += "1,";
    items += "1";
    const std::string report = Report("GRANDE", "2026-12-15T08:00:00Z", ", \"padding\": [" + items + "]");
    EXPECT_EQ(reader.Read(report), "") << values;
    EXPECT_EQ(reader.report().machine, "GRANDE");
    // A small report straight after the large one shows that the count of values starts again for
    // each read; carried over, it would refuse this one.
    EXPECT_EQ(reader.Read(Report("PEQUENA", "2026-12-15T08:00:00Z")), "");
    EXPECT_EQ(reader.report().machine, "PEQUENA");
  }
}

// The public JSON conformance cases: each one a parser must accept is
// accepted, each one it must refuse is refused, and those left to the
// parser are read (as a report too) without a fault.
TEST(FleetReportTest, TheJsonReaderPassesThePublicConformanceCases) {
  std::size_t accepted = 0, refused = 0, free = 0;
  // JSON_TEST_SUITE is joined to the folder's name by the compiler, so the build has to define it
  // as a string literal.
  for (const auto& entry : std::filesystem::directory_iterator(JSON_TEST_SUITE "/test_parsing")) {
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fleet::JsonTree tree;
    // Parse answers with the text of its refusal, empty on success. The limits are the ones the
    // fleet summary defines, so the suite also shows that they do not refuse a document a parser
    // must accept.
    const std::string refusal = tree.Parse(bytes, fleet::kDeepestNesting, fleet::kMostValues);
    if (name.rfind("y_", 0) == 0) {
      EXPECT_EQ(refusal, "") << name;
      EXPECT_TRUE(tree.Root()) << name;
      ++accepted;
    } else if (name.rfind("n_", 0) == 0) {
      EXPECT_NE(refusal, "") << name;
      // After a refusal the tree must offer no root, so a caller that overlooks the text cannot go
      // on with a half-built document.
      EXPECT_FALSE(tree.Root()) << name;
      ++refused;
    } else {
      (void)fleet::ReadReport(bytes);
      ++free;
    }
  }
  // The exact totals guard against a suite that is missing in part: over an empty folder the loop
  // would check nothing and still pass. 95 + 188 + 35 makes 318 files, and a changed copy of the
  // suite needs these numbers changed with it.
  EXPECT_EQ(accepted, 95u);
  EXPECT_EQ(refused, 188u);
  EXPECT_EQ(free, 35u);
}

TEST(FleetReportTest, UtcTimesRoundTrip) {
  for (const char* text : {"1970-01-01T00:00:00Z", "2024-02-29T23:59:59Z", "2026-12-15T08:15:41Z"}) {
    ASSERT_TRUE(fleet::ParseUtc(text)) << text;
    // Going there and back checks both directions at once, at the epoch itself and on the last
    // second of a leap day.
    EXPECT_EQ(fleet::UtcText(*fleet::ParseUtc(text)), text);
  }
  // The 250 milliseconds are dropped, not rounded, and both sides compare as optionals, so two
  // refusals would also be equal. The loop above has already shown that the plain form is
  // accepted.
  EXPECT_EQ(fleet::ParseUtc("2026-12-15T08:15:41.250Z"), fleet::ParseUtc("2026-12-15T08:15:41Z"));
  // Each text breaks one rule: a space for the T, hour 24, 29 February in a common year, a missing
  // Z, a point with no digits after it, and no date at all.
  for (const char* text : {"2026-12-15 08:15:41Z", "2026-12-15T24:00:00Z", "2025-02-29T00:00:00Z",
                           "2026-12-15T08:15:41", "2026-12-15T08:15:41.Z", "x"}) {
    EXPECT_FALSE(fleet::ParseUtc(text)) << text;
  }
}

// A future date matters in two ways. The report loses its turn to speak for the machine, and the
// machine is raised to FutureDated unless its own state is worse: beside a clean report the row
// says FutureDated, beside one that needs a person it stays NeedsPerson.
TEST(FleetSummaryTest, AReportDatedAheadOfThePageNeverOutranksOneWithAPlausibleDate) {
  // Inside this test the name hides the helper function Report(), which is why the JSON is written
  // out below.
  struct Report {
    const char* file;
    const char* ended;
    int exitCode;  // of a preview
  };
  // kNow is 12:00:00. A report from 12:30:00 counts as a slightly fast clock and wins as the
  // newest, while one from 13:00:01 is refused, so the tolerance ends somewhere between those two.
  // The month-old rows show that Stale replaces Clean and Pending but not Failed or NeedsPerson.
  struct Case {
    const char* name;
    std::vector<Report> reports;
    const char* counts;  // the file of the row
    FleetState state;
    bool noted;  // a note names the report from the future
  } cases[] = {
      {"a clean report from next year beside today's that needs a person",
       {{"a.json", "2026-12-15T09:00:00Z", 4}, {"b.json", "2027-12-15T09:00:00Z", 0}},
       "a.json",
       FleetState::NeedsPerson,
       true},
      {"beside a clean one, the machine is still shown",
       {{"a.json", "2026-12-15T09:00:00Z", 0}, {"b.json", "2027-01-01T00:00:00Z", 0}},
       "a.json",
       FleetState::FutureDated,
       true},
      {"only a report from the future, which never goes stale",
       {{"a.json", "2030-01-01T00:00:00Z", 0}},
       "a.json",
       FleetState::FutureDated,
       true},
      {"a clock a few minutes fast",
       {{"a.json", "2026-12-15T09:00:00Z", 4}, {"b.json", "2026-12-15T12:30:00Z", 0}},
       "b.json",
       FleetState::Clean,
       false},
      {"just past the tolerance",
       {{"a.json", "2026-12-15T09:00:00Z", 0}, {"b.json", "2026-12-15T13:00:01Z", 0}},
       "a.json",
       FleetState::FutureDated,
       true},
      // Age never hides a worse state.
      {"a month-old report that needs a person",
       {{"a.json", "2026-11-15T09:00:00Z", 4}},
       "a.json",
       FleetState::NeedsPerson,
       false},
      {"a month-old failure", {{"a.json", "2026-11-15T09:00:00Z", 1}}, "a.json", FleetState::Failed, false},
      {"a month-old clean report", {{"a.json", "2026-11-15T09:00:00Z", 0}}, "a.json", FleetState::Stale, false},
      {"a month-old pending one", {{"a.json", "2026-11-15T09:00:00Z", 3}}, "a.json", FleetState::Stale, false},
  };
  for (const auto& c : cases) {
    std::vector<fleet::ReportFile> files;
    for (const Report& r : c.reports) {
      // The braces fill name, bytes, error and owner in that order. The owner is left unknown, so
      // these rows are decided by dates and exit codes alone. In a preview 0 gives Clean, 3
      // Pending, 4 NeedsPerson and 1 Failed.
      files.push_back({r.file,
                       R"({"schemaVersion": 3, "mode": "plan", "machine": "CAIXA-09", "endedUtc": ")" +
                           std::string(r.ended) +
                           R"(", "candidates": [], "remains": [], "changed": false, "exitCode": )" +
                           std::to_string(r.exitCode) + "}",
                       {},
                       {}});
    }
    const auto rows = fleet::Summarize(files, {kNow, 7});
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].file(), c.counts) << c.name;
    EXPECT_EQ(rows[0].state, c.state) << c.name << ": " << fleet::StateCode(rows[0].state);
    EXPECT_EQ(rows[0].notes().size(), c.noted ? 1u : 0u) << c.name;
  }
}

TEST(FleetSummaryTest, OnlyTheMachineItselfSpeaksForItWhereTheOwnerIsKnown) {
  // The answer has three values. True and false need an account that ends in $, as a computer's
  // does; a user, a group, a bare SID or no owner at all leaves it undecided. The name is compared
  // without its domain suffix and letter case aside, and a lone $ belongs to no machine.
  struct Case {
    std::optional<std::string> owner;
    const char* machine;
    std::optional<bool> own;
  } cases[] = {
      {"LOJA\\CAIXA-07$", "CAIXA-07", true},
      {"LOJA\\caixa-07$", "CAIXA-07.loja.local", true},
      {"LOJA\\CAIXA-08$", "CAIXA-07", false},
      {"CAIXA-07$", "CAIXA-07", true},
      {"LOJA\\CAIXA-07", "CAIXA-07", std::nullopt},  // a user, not a computer
      {"BUILTIN\\Administradores", "CAIXA-07", std::nullopt},
      {"S-1-5-21-1-2-3-1105", "CAIXA-07", std::nullopt},
      {std::nullopt, "CAIXA-07", std::nullopt},
      {"LOJA\\$", "CAIXA-07", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fleet::OwnerIsMachine(c.owner, c.machine), c.own) << c.owner.value_or("(none)") << " " << c.machine;
  }

  // The machine's own report counts over a newer one another machine wrote
  // in its name, which gets a line of its own.
  const std::string own =
      R"({"schemaVersion": 3, "mode": "plan", "machine": "CAIXA-07", "endedUtc": "2026-12-15T08:00:00Z", "candidates": [], "remains": [], "changed": false, "exitCode": 4})";
  // Newer by three hours, with exit code 0 and the name in small letters. If it were allowed to
  // speak for CAIXA-07, the machine that needs a person would be shown as clean.
  const std::string forged =
      R"({"schemaVersion": 3, "mode": "plan", "machine": "caixa-07", "endedUtc": "2026-12-15T11:00:00Z", "candidates": [], "remains": [], "changed": false, "exitCode": 0})";
  const auto rows = fleet::Summarize(
      {{"CAIXA-07.json", own, {}, "LOJA\\CAIXA-07$"}, {"z.json", forged, {}, "LOJA\\CAIXA-08$"}}, {kNow, 7});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file(), "CAIXA-07.json");
  EXPECT_EQ(rows[0].state, FleetState::NeedsPerson);
  EXPECT_EQ(rows[1].file(), "z.json");
  EXPECT_EQ(rows[1].state, FleetState::OtherMachine);
  // The row has to say who really wrote the file, since the machine named inside the report is not
  // the one to look for.
  EXPECT_NE(rows[1].notes().ToVector().at(0).find("LOJA\\CAIXA-08$"), std::string::npos);
  // A report whose owner is the machine outranks a newer one an
  // administrator left.
  const auto mixed = fleet::Summarize(
      {{"CAIXA-07.json", own, {}, "LOJA\\CAIXA-07$"}, {"copy.json", forged, {}, "LOJA\\Administrador"}}, {kNow, 7});
  // An administrator's copy is not taken for a forgery, so both files belong to one row and both
  // are counted. It merely ranks below the report whose owner is the machine itself, although it
  // is newer.
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].file(), "CAIXA-07.json");
  EXPECT_EQ(mixed[0].reports, 2);
  // Its own file dated ahead of the page does not outrank a plausible copy.
  std::string ahead = own;
  // 13 is the length of "2026-12-15T08", so the year changes and nothing else does.
  ahead.replace(ahead.find("2026-12-15T08"), 13, "2027-12-15T08");
  const auto clock = fleet::Summarize(
      {{"CAIXA-07.json", ahead, {}, "LOJA\\CAIXA-07$"}, {"copy.json", forged, {}, "LOJA\\Administrador"}}, {kNow, 7});
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[0].file(), "copy.json");
  // The copy counts and its exit code 0 would make it Clean. The machine's own report from 2027
  // still raises the state, so the wrong clock is not hidden.
  EXPECT_EQ(clock[0].state, FleetState::FutureDated);
}

TEST(FleetReportTest, AHostileReportIsRefusedBeforeAnythingIsBuiltFromIt) {
  // The array holds kMostValues + 1 empty objects and is itself a value, so the bound is passed
  // however the outermost one is counted.
  std::string wide = "[";
  for (size_t i = 0; i < fleet::kMostValues; ++i) wide += "{},";
  wide += "{}]";
  // One level more than allowed, with its closing brackets in place. The depth is then the one
  // fault in the text, and the refusal cannot come from a document cut short.
  const std::string deep = std::string(fleet::kDeepestNesting + 1, '[') + std::string(fleet::kDeepestNesting + 1, ']');
  const std::string deepEnough = std::string(fleet::kDeepestNesting, '[') + std::string(fleet::kDeepestNesting, ']');
  EXPECT_NE(fleet::ReadReport(wide).reason.find("valores demais"), std::string::npos);
  EXPECT_NE(fleet::ReadReport(deep).reason.find("aninhamento"), std::string::npos);
  // Exactly the permitted depth gets through the parser and is refused for another reason: it is
  // an array and not a report. Together with the line above, this pins the limit on both sides.
  EXPECT_EQ(fleet::ReadReport(deepEnough).reason, "n\xC3\xA3o \xC3\xA9 um relat\xC3\xB3rio do fbsweep");
  // What is kept of a report is bounded, whatever the report holds.
  std::string items;
  for (int i = 0; i < 500; ++i)
    items += R"({"kind": "clientLibrary", "server": false, "path": ")" + std::string(2000, 'x') + "\"},";
  // Takes off the comma after the last item, which JSON does not allow.
  items.pop_back();
  const auto read = fleet::ReadReport(Report("A", "2026-12-15T08:00:00Z", ", \"remains\": [" + items + "]"));
  ASSERT_TRUE(read.report) << read.reason;
  // The extra entry is not an item but the line that says how many were left out, so a shortened
  // list is never mistaken for a whole one.
  EXPECT_EQ(read.report->leftovers.size(), fleet::kMostItems + 1);
  EXPECT_EQ(read.report->leftovers.back(), "e mais " + std::to_string(500 - fleet::kMostItems));
  // The three bytes beyond the limit are the UTF-8 form of the ellipsis that marks a cut text.
  EXPECT_LE(read.report->leftovers.front().size(), fleet::kLongestText + 3);
  // A machine name that is too long refuses the report instead of being cut, because rows are
  // grouped by that name and two long names could become equal once shortened.
  EXPECT_NE(fleet::ReadReport(Report(std::string(256, 'A'), "2026-12-15T08:00:00Z")).reason.find("machine"),
            std::string::npos);
}

// Whether `text` is whole UTF-8: no sequence cut short, none begun without
// its lead byte.
bool WholeUtf8(const std::string& text) {
  // Takes the length of each sequence from its lead byte and then checks that the bytes after it
  // are continuations. For example, C3 A3 passes, and C3 at the end of the text fails. It judges
  // the structure alone, so an overlong form would pass; that is enough for finding a character
  // cut in two.
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    // Length 0 stands for a byte that cannot begin a character, such as a continuation left behind
    // by a cut. The second half catches a sequence that would run past the end, and so keeps the
    // loop below within the text.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(FleetReportTest, AKeptTextIsCutBetweenCharactersNeverInsideOne) {
  const std::string prefix = "biblioteca cliente ";  // what the page says before a leftover's path
  // Characters of two, three and four bytes, placed so that the cut falls on
  // each of their bytes in turn.
  for (const std::string character : {"\xC3\xA3", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Moves the character one byte at a time across the limit. With three bytes it starts at
    // kLongestText - 3, where it just fits, then at - 2 and - 1, where the cut falls inside it,
    // and last at the limit itself, where it is left out whole.
    for (size_t before = fleet::kLongestText - character.size(); before <= fleet::kLongestText; ++before) {
      // The prefix is part of the kept text, so its length is taken off to make the character
      // start at byte `before` of the whole. The 40 letters at the end make sure the text is too
      // long in each case, even when the character fits.
      const std::string path = std::string(before - prefix.size(), 'x') + character + std::string(40, 'y');
      const auto read = fleet::ReadReport(
          Report("A", "2026-12-15T08:00:00Z",
                 R"(, "remains": [{"kind": "clientLibrary", "server": false, "path": ")" + path + "\"}]"));
      ASSERT_TRUE(read.report) << read.reason;
      const std::string& kept = read.report->leftovers.at(0);
      const std::string whole = prefix + path;
      const std::string shown = kept.substr(0, kept.size() - 3);  // without the ellipsis
      EXPECT_EQ(kept.substr(kept.size() - 3), "\xE2\x80\xA6");
      EXPECT_TRUE(WholeUtf8(kept)) << character.size() << " bytes at " << before;
      EXPECT_EQ(whole.rfind(shown, 0), 0u);
      // Only the character the cut fell in is left out.
      const bool fits = before + character.size() <= fleet::kLongestText;
      // With a three-byte character at kLongestText - 2, two bytes would fit but none are kept, so
      // the length is `before`. At kLongestText - 3 the character fits, and the text fills the
      // limit exactly.
      EXPECT_EQ(shown.size(), fits ? fleet::kLongestText : before) << character.size() << " bytes at " << before;
    }
  }
}

TEST(FleetShareTest, AFileLargerThanAReportIsNotReadAndOutputsReplaceNoLink) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "fleet-share";
  // The names in this folder are compared exactly at the end, so whatever an earlier run left has
  // to go first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto share = fleet::SystemShare();
  {
    std::ofstream(folder / "big.json") << "[]";
    // Growing the file gives it its size without writing the content out, one byte more than the
    // limit. The stream in the line above is a temporary and is already closed by then.
    std::filesystem::resize_file(folder / "big.json", fleet::kLargestReport + 1);
  }
  fleet::ReportFile big{"big.json", {}, {}, {}};
  share->Read(folder / "big.json", fleet::kLargestReport, big);
  // No bytes and an error go together: the caller learns that the file exists and why it was not
  // read, rather than getting the first part of it.
  EXPECT_FALSE(big.bytes);
  EXPECT_NE(big.error.find("grande demais"), std::string::npos) << big.error;

  std::ofstream(folder / "elsewhere.txt") << "precious";
  std::filesystem::create_symlink(folder / "elsewhere.txt", folder / "linked.json");
  fleet::ReportFile linked{"linked.json", {}, {}, {}};
  share->Read(folder / "linked.json", fleet::kLargestReport, linked);
  // The link's target is a readable file, so the missing bytes show that the link itself was
  // refused.
  EXPECT_FALSE(linked.bytes);

  std::string error;
  EXPECT_TRUE(share->WriteWhole(folder / "page.html", "one", error)) << error;
  // The second write replaces an ordinary file that already exists, which each new page does to
  // the last one. This keeps the two refusals below from being explained by a share that cannot
  // overwrite anything.
  EXPECT_TRUE(share->WriteWhole(folder / "page.html", "two", error)) << error;
  EXPECT_FALSE(share->WriteWhole(folder / "linked.json", "page", error));
  std::filesystem::create_hard_link(folder / "elsewhere.txt", folder / "hard.html");
  // A hard link looks like an ordinary file, so it must be recognised in another way than the
  // symbolic link above. Writing through it would change elsewhere.txt under its other name.
  EXPECT_FALSE(share->WriteWhole(folder / "hard.html", "page", error));
  std::ifstream precious(folder / "elsewhere.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "precious");
  std::ifstream page(folder / "page.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), "two");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Besides the test's own files there is page.html and nothing more, so neither the two writes
  // that succeeded nor the two that were refused leave a temporary file behind.
  EXPECT_EQ(names, (std::vector<std::string>{"big.json", "elsewhere.txt", "hard.html", "linked.json", "page.html"}));
}

TEST(FleetPageTest, PageIsSelfContainedAndShowsNamesAsText) {
  const auto rows = FixtureRows();
  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
  // Nothing runs and nothing is fetched, whatever the reports hold.
  for (const char* never : {"<script", "<img", "<a ", "<link", "url(", "http:", "https:", "@import"}) {
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  }
  // The policy in the page is a second barrier behind the escaping: the browser loads nothing and
  // allows inline styles, which the colours of the summary need.
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  // The name appears with its markup turned into entities. The search above for a raw "<script"
  // would pass as well if the name had been dropped, so this line shows that it is still there to
  // read.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("S\xC3\x83O-PAULO-01"), std::string::npos);
  EXPECT_NE(page.find("<li style=\"border-color:#c0392b\"><b>6</b>Precisa de uma pessoa</li>"), std::string::npos);
  EXPECT_NE(page.find("<li style=\"border-color:#27ae60\"><b>5</b>Limpa</li>"), std::string::npos);
  // A version 1 report cannot say what remains. The page says that it was not checked, where an
  // empty cell would look like a clean result.
  EXPECT_NE(page.find("n\xC3\xA3o verificado (vers\xC3\xA3o 1 do relat\xC3\xB3rio)"), std::string::npos);
}

TEST(FleetPageTest, MachinesThatNeedSomeoneComeFirstAndCleanOnesOnlyInAClosedSection) {
  const auto rows = FixtureRows();
  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
  // The 3 is the two Pending rows and the one Busy row together, since both wait for the tool and
  // not for a person. The line break after the tag is part of the search, so a change to the
  // page's layout shows up here.
  const size_t working = page.find("<details>\n<summary>Em andamento: 3</summary>");
  const size_t clean = page.find("<details>\n<summary>Limpas: 5</summary>");
  ASSERT_NE(working, std::string::npos);
  ASSERT_NE(clean, std::string::npos);
  // A section with the open attribute would show its machines at once and undo the point of
  // folding them away.
  EXPECT_EQ(page.find("<details open"), std::string::npos);
  // Before the databases' lists, which name machines of every state.
  const std::string first = page.substr(0, page.find("<h2>Bancos de dados que"));
  for (const char* machine :
       {"CAIXA-03", "CAIXA-10", "CAIXA-05", "truncated.json", "CAIXA-15", "LOJA-V1", "CAIXA-07"}) {
    EXPECT_NE(first.find(machine), std::string::npos) << machine;
  }
  // These four are pending, busy or clean. Being absent from the first part proves the sorting
  // only together with the search below, which finds one of them further down.
  for (const char* machine : {"CAIXA-02", "CAIXA-06", "CAIXA-16", "S\xC3\x83O-PAULO-01"}) {
    EXPECT_EQ(first.find(machine), std::string::npos) << machine;
  }
  // The search starts at the heading of the clean section, so a mention of the machine higher up
  // would not satisfy it.
  EXPECT_NE(page.find("CAIXA-16", clean), std::string::npos);
  EXPECT_NE(page.find("processo firebird.exe (PID 2210) n\xC3\xA3o encerrado"), std::string::npos);
  // Leftovers stand apart from the servers that remain.
  EXPECT_NE(page.find("<th>Servidor restante</th><th>Sobras (n\xC3\xA3o iniciam servidor)</th>"), std::string::npos);
}

// Splits one CSV line as a spreadsheet does with `separator`.
std::vector<std::string> CsvCells(const std::string& line, char separator) {
  // Starts with one empty cell, so a line with n separators outside quotes gives n + 1 cells,
  // empty ones included. The line is passed without its CRLF.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Has to come before the test for a single quote. Inside quotes, "" stands for one quote
    // character, and taken as two single quotes it would close and reopen the cell and lose the
    // character. The extra ++i steps over the second one.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

TEST(FleetPageTest, DatabasesARunWillDeleteComeSoonestFirstAndDeletionsStandApart) {
  const auto rows = FixtureRows({{"CAIXA-01.json", "LOJA\\CAIXA-01$"}, {"CAIXA-14.json", "LOJA\\CAIXA-14$"}});
  const std::string r30 = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30_OLD151226_081539\\";
  const std::string r25 = "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_25_OLD160926_101500\\";
  using List = fleet::DatabaseList;
  using State = fleet::DatabaseState;
  // The table gives the order as well as the content: first what a run will delete, earliest date
  // first, then what a run tried to delete with the failure on top, and last what has no date.
  // Later checks use its positions.
  struct Expected {
    List list;
    const char* machine;
    std::string path;
    State state;
  } expected[] = {
      // A preview's past date first: the next run deletes it.
      {List::WillDelete, "CAIXA-02", "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_25_OLD011026_090000\\LOJA.FDB",
       State::WouldBeDeleted},
      {List::WillDelete, "<script>alert(1)</script>\"'&", "=2*21\\<b>LOJA.FDB", State::Kept},
      {List::WillDelete, "CAIXA-01", r30 + "DADOS\\LOJA.FBK", State::Kept},
      {List::WillDelete, "CAIXA-01", r30 + "DADOS\\LOJA.FDB", State::Kept},
      {List::WillDelete, "CAIXA-02", r30 + "LOJA.FDB", State::Kept},
      // A deletion that failed before those done.
      {List::DeletedByRun, "CAIXA-01", r25 + "ESTOQUE.GDB", State::NotDeleted},
      {List::DeletedByRun, "CAIXA-01", r25 + "LOJA.FDB", State::Deleted},
      {List::NoDeleteDate, "CAIXA-02", "C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_40\\MATRIZ.FDB", State::Kept},
  };
  // Each entry refers back to its row and its database through pointers, so `rows` should stay in
  // place and unchanged while they are used.
  const auto databases = fleet::DatabaseRows(rows);
  ASSERT_EQ(databases.size(), std::size(expected));  // nothing of the report in CAIXA-01's name by CAIXA-14
  for (size_t i = 0; i < databases.size(); ++i) {
    EXPECT_EQ(databases[i].list, expected[i].list) << i;
    EXPECT_EQ(databases[i].row->report->machine(), expected[i].machine) << i;
    EXPECT_EQ(databases[i].database->path, expected[i].path) << i;
    EXPECT_EQ(databases[i].database->state, expected[i].state) << i;
  }
  const auto& caixa01 = *RowOf(rows, "CAIXA-01.json");
  // A database in a state the reader does not know is counted instead of being guessed at or
  // dropped in silence, and the note checked below passes the number on to the person reading.
  EXPECT_EQ(caixa01.report->databasesLeftOut(), 1u);  // a state this reader does not know
  const auto notes = caixa01.notes().ToVector();
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const std::string& note) { return note.rfind("e mais 1 banco(s) de dados", 0) == 0; }),
            notes.end());

  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
  // The 5 are the WillDelete rows of the table above. One of them is overdue because its date,
  // 2026-12-01, lies before the page's 2026-12-15. The failed deletion is counted apart from the
  // one that was done.
  EXPECT_NE(page.find("Bancos de dados em pastas retiradas: <b>5</b> a excluir (1 com a data j\xC3\xA1 vencida), "
                      "<b>1</b> exclu\xC3\xAD"
                      "dos, <b>1</b> n\xC3\xA3o exclu\xC3\xAD"
                      "dos (a exclus\xC3\xA3o falhou), "
                      "<b>1</b> sem data"),
            std::string::npos);
  const size_t will = page.find("<h2>Bancos de dados que uma execu\xC3\xA7\xC3\xA3o vai excluir: 5</h2>");
  const size_t done = page.find(
      "que uma execu\xC3\xA7\xC3\xA3o excluiu: 1 (n\xC3\xA3o exclu\xC3\xAD"
      "dos: 1)</h2>");
  const size_t none = page.find("<h2>Bancos de dados em pastas que nenhuma execu\xC3\xA7\xC3\xA3o exclui: 1</h2>");
  ASSERT_NE(will, std::string::npos);
  // npos is the largest value of its type, so a heading that is missing passes as the right-hand
  // side of a comparison. It fails as the left-hand side of the next one: `done` in the line
  // below, and `none` where it is compared with the first closed section.
  ASSERT_LT(will, done);
  ASSERT_LT(done, none);
  EXPECT_LT(page.find("Precisam de aten"), will);
  EXPECT_LT(none, page.find("<details>"));
  EXPECT_NE(page.find("relat\xC3\xB3rio mais recente de cada m\xC3\xA1quina"), std::string::npos);
  // The files of one folder share its machine's and folder's cells.
  EXPECT_NE(page.find("<tr><td rowspan=2>CAIXA-01<td rowspan=2>" + r30 +
                      "<td>DADOS\\LOJA.FBK<td>backup<td>30,0 MB<td>mantido<td>2027-02-14\n"
                      "<tr><td>DADOS\\LOJA.FDB<td>banco<td>50,0 MB<td>mantido<td>2027-02-14\n"),
            std::string::npos);
  // 2026-12-01 has passed and the report is a preview, so the file would be deleted by the next
  // run but is still there. The cell therefore says what would happen, not what did.
  EXPECT_NE(page.find("<td>LOJA.FDB<td>banco<td>700,0 MB<td>seria exclu\xC3\xAD"
                      "do (pr\xC3\xA9via)<td>2026-12-01 (vencida)\n"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td rowspan=2>CAIXA-01<td rowspan=2>" + r25 +
                      "<td>ESTOQUE.GDB<td>banco<td>8,0 KB<td>N\xC3\x83O exclu\xC3\xAD"
                      "do (falhou)<td>2026-11-15\n"),
            std::string::npos);
  EXPECT_NE(page.find("<td>MATRIZ.FDB<td>banco<td>2,0 MB<td>mantido<td>nenhuma\n"), std::string::npos);
  // A path comes from the report just as a machine's name does and needs the same escaping. The
  // loop below makes sure that the raw form is nowhere on the page.
  EXPECT_NE(page.find("&lt;b&gt;LOJA.FDB"), std::string::npos);
  for (const char* never : {"FORJADO", "OUTRO.FDB", "<b>LOJA.FDB"}) {
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  }

  // The same rows in their own CSV, in the same order.
  for (const char separator : {';', ','}) {
    const std::string csv = fleet::FleetDatabasesCsv(rows, separator);
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
    std::vector<std::vector<std::string>> lines;
    // Starts at 3 to step over the byte order mark, which would otherwise become part of the first
    // column's name.
    for (size_t at = 3; at < csv.size();) {
      const size_t end = csv.find("\r\n", at);
      // This has to stop the test. With no line end, `end` would be npos, end + 2 would wrap round
      // to 1, and the loop would begin the text again.
      ASSERT_NE(end, std::string::npos);
      lines.push_back(CsvCells(csv.substr(at, end - at), separator));
      at = end + 2;
    }
    ASSERT_EQ(lines.size(), databases.size() + 1);
    EXPECT_EQ(lines[0],
              (std::vector<std::string>{"maquina", "caminho", "tipo", "tamanho_bytes", "ultima_gravacao_utc", "estado",
                                        "situacao", "exclusao_a_partir_de", "lista", "relatorio_utc", "arquivo"}));
    for (size_t i = 1; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), lines[0].size()) << separator << " " << i;
      EXPECT_EQ(lines[i][1], i == 2 ? "'" + expected[i - 1].path : expected[i - 1].path) << separator << " " << i;
    }
    EXPECT_EQ(lines[6], (std::vector<std::string>{
                            "CAIXA-01", r25 + "ESTOQUE.GDB", "database", "8192", "2026-12-14T21:40:00Z", "notDeleted",
                            "N\xC3\x83O exclu\xC3\xAD"
                            "do (falhou)",
                            "2026-11-15", "deletedByRun", "2026-12-15T08:15:41Z", "CAIXA-01.json"}));
    EXPECT_EQ(lines[3][3] + "|" + lines[3][4] + "|" + lines[3][8], "31457280||willDelete");
    EXPECT_EQ(lines[8][7] + "|" + lines[8][8], "|noDeleteDate");
  }
}

TEST(FleetReportTest, ADatabasePathIsKeptWholeOrLeftOutAndAMachineKeepsAFewHundred) {
  // Doubles each backslash so that a Windows path can be written plainly in the test. Nothing else
  // is escaped, so a path with a quote would break the JSON.
  const auto Database = [](const std::string& path, const char* state = "kept") {
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return R"({"path": ")" + escaped + R"(", "kind": "database", "size": 4096, "lastWriteUtc": null, "state": ")" +
           state + R"(", "folder": "C:\\F\\", "deleteFrom": "2027-02-14"})";
  };
  const auto Read = [](const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ",") + item;
    const auto read = fleet::ReadReport(Report("A", "2026-12-15T08:00:00Z", R"(, "databases": [)" + list + "]"));
    EXPECT_TRUE(read.report) << read.reason;
    // The expectation above does not stop the test, so an empty report is returned on a refusal
    // and the checks that follow fail on their numbers.
    return read.report.value_or(fleet::MachineReport{});
  };
  // A path far longer than the other lists' 300 bytes stays whole.
  const std::string longPath = "C:\\F\\" + std::string(5000, 'x') + ".FDB";
  const auto longOne = Read({Database(longPath)});
  ASSERT_EQ(longOne.databases.size(), 1u);
  EXPECT_EQ(longOne.databases[0].path, "C:\\F\\" + std::string(5000, 'x') + ".FDB");
  // A few hundred of them are kept; past the bound, counted.
  std::vector<std::string> many;
  for (int i = 0; i < 700; ++i) {
    many.push_back(Database("C:\\Program Files (x86)\\Firebird\\Firebird_RT_30_OLD151226_081539\\dados\\LOJA" +
                            std::to_string(i) + ".FDB"));
  }
  const auto kept = Read(many);
  EXPECT_EQ(kept.databases.size(), fleet::kMostDatabases);
  EXPECT_EQ(kept.databasesLeftOut, 700 - fleet::kMostDatabases);
  // The last one kept is number 499 counted from 0, so the first 500 in the report's order stay
  // and the other 200 are counted as left out. "LOJA499.FDB" is 11 characters long, hence the 11.
  EXPECT_EQ(kept.databases.back().path.substr(kept.databases.back().path.size() - 11), "LOJA499.FDB");
  // A path no Windows machine has, and more text than a machine may bring,
  // are left out whole, never cut.
  const std::string tooLong(fleet::kLongestPath + 1, 'x');
  // One path of this length fits into the text a machine may bring, but two come to more than
  // kDatabaseBytes whether that number is even or odd.
  const std::string large(fleet::kDatabaseBytes / 2 + 1, 'y');
  // Two of the seven are kept: the first large path and A.FDB. The other five are the path that is
  // too long, the second large one, the unknown state "lost", an item that is not an object and an
  // empty path. A.FDB comes after the budget refused a path, so one refusal does not end the
  // reading.
  const auto bounded = Read({Database(tooLong), Database(large), Database(large), Database("C:\\F\\A.FDB"),
                             Database("C:\\F\\B.FDB", "lost"), "[]", Database("")});
  ASSERT_EQ(bounded.databases.size(), 2u);
  EXPECT_EQ(bounded.databases[0].path, large);
  EXPECT_EQ(bounded.databases[1].path, "C:\\F\\A.FDB");
  EXPECT_EQ(bounded.databasesLeftOut, 5u);
  // Not a list at all: the report is not one.
  EXPECT_NE(fleet::ReadReport(Report("A", "2026-12-15T08:00:00Z", R"(, "databases": {})")).reason.find("databases"),
            std::string::npos);
}

TEST(FleetPageTest, CsvCellsNeverSplitNorStartAFormulaWithEitherSeparator) {
  const std::vector<std::string> names = {
      "CAIXA-09;=2*21;",   "a,b", "=HYPERLINK(\"http://x\",\"y\")", "+1", "-2+3", "@SUM(A1)", "  =1+1", "\t=1",
      "say \"no\"\r\nnext"};
  for (const char separator : {';', ','}) {
    for (const std::string& name : names) {
      // The name is given both as the file and as the reason, which fill cells 13 and 14. A change
      // to the order of the CSV's columns has to be followed by the indexes below.
      const fleet::FleetRow row(name, name);
      const std::string csv = fleet::FleetCsv({row}, separator);
      const std::string header = csv.substr(3, csv.find("\r\n") - 3);
      const std::string line = csv.substr(csv.find("\r\n") + 2);
      // The last name in the list contains a line break of its own. If that went out as it is, the
      // first CRLF found would lie before the end of the line and the spreadsheet would see two
      // rows.
      ASSERT_EQ(line.find("\r\n"), line.size() - 2) << name;  // one line per row
      const auto cells = CsvCells(line.substr(0, line.size() - 2), separator);
      ASSERT_EQ(cells.size(), CsvCells(header, separator).size()) << separator << " " << name;
      for (const std::string& cell : {cells[13], cells[14]}) {
        // Spaces are skipped because "  =1+1" must be made harmless too: a spreadsheet may trim
        // them and then see the equals sign.
        const size_t first = cell.find_first_not_of(' ');
        EXPECT_TRUE(first == std::string::npos || std::string("=+-@").find(cell[first]) == std::string::npos)
            << separator << " " << cell;
        // Read with the other separator, the cell stays whole too: it is quoted.
        if (cell.find_first_of(";,") != std::string::npos) {
          // Quotes inside a cell are doubled in the line, so the search uses the part of the cell
          // before its first quote, preceded by the one that opens it.
          EXPECT_NE(line.find("\"" + cell.substr(0, cell.find('"'))), std::string::npos) << separator << " " << cell;
        }
      }
    }
  }
  const fleet::FleetRow row("CAIXA-09;=2*21;");
  // The separator here is the comma, yet the cell with semicolons is quoted as well. A file opened
  // with the other setting would otherwise fall apart at this name.
  EXPECT_NE(fleet::FleetCsv({row}, ',').find(",\"CAIXA-09;=2*21;\","), std::string::npos);
  EXPECT_EQ(fleet::FleetCsv({row}).rfind("\xEF\xBB\xBFmaquina;ultimo_relatorio_utc;", 0), 0u);
}

}  // namespace

namespace {

// A report of this round's version, with what `extra` adds.
std::string Campaign(const std::string& machine, const std::string& mode, int exitCode, const std::string& ended,
                     const std::string& extra = "") {
  // Unlike Report(), this says that the search was complete but leaves out "candidates" and
  // "remains", so each test adds what it needs through `extra`, beginning with a comma.
  return R"({"schemaVersion": 5, "tool": "fbsweep", "mode": ")" + mode + R"(", "machine": ")" + machine +
         R"(", "endedUtc": ")" + ended + R"(", "exitCode": )" + std::to_string(exitCode) +
         R"(, "changed": false, "remainsSearch": "complete", "processesEnded": [])" + extra + "}";
}

// One item for a "remains" list. The line break inside the raw string is ordinary blank space to
// JSON. The folder has no backslash at its end, which the test of a neighbouring folder below
// depends on.
const char* const kHeld = R"({"kind": "heldFolder", "path": "C:\\Program Files\\Firebird\\Firebird_3_0",
    "holdFile": "C:\\Program Files\\Firebird\\Firebird_3_0\\fbsweep.hold", "owner": "BUILTIN\\Administradores"})";

TEST(FleetCampaignTest, LaterReportsPutTheirMachinesInTheStatesTheySay) {
  // Two rows fix what counts as inside a held folder. A path in small letters and a quoted service
  // command with arguments both count, while Firebird_3_0x does not, although it starts with the
  // held folder's name. An unfinished retire also outranks a failed run, which an ordinary server
  // item does not.
  struct Case {
    const char* name;
    std::string report;
    FleetState state;
  } cases[] = {
      {"a restart pending after a clean run",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false, "remains": [],
                   "restartPending": [{"path": "C:\\Windows\\System32\\fbclient.dll", "operation": "delete", "newPath": null}])"),
       FleetState::RestartNeeded},
      {"a restart pending after a preview that says 3",
       Campaign("A", "plan", 3, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false, "remains": [],
                   "restartPending": [{"path": "C:\\x", "operation": "rename", "newPath": "C:\\y"}])"),
       FleetState::RestartNeeded},
      {"a restart pending beside a server that remains",
       Campaign(
           "A", "plan", 4, "2026-12-15T08:00:00Z",
           R"(, "candidates": [], "serverRemains": true, "remains": [{"kind": "serverProgram", "path": "C:\\fb\\fbserver.exe", "server": true}],
                   "restartPending": [{"path": "C:\\x", "operation": "delete", "newPath": null}])"),
       FleetState::NeedsPerson},
      {"an empty restart list",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false, "remains": [], "restartPending": [])"),
       FleetState::Clean},
      {"an unfinished retire in a preview that says 0",
       Campaign(
           "A", "plan", 0, "2026-12-15T08:00:00Z",
           R"(, "candidates": [], "serverRemains": false, "remains": [{"kind": "unfinishedRetire", "folder": "C:\\fb_RT_x", "server": false}])"),
       FleetState::NeedsPerson},
      {"an unfinished retire in a run that failed",
       Campaign(
           "A", "run", 1, "2026-12-15T08:00:00Z",
           R"(, "candidates": [], "remains": [{"kind": "unfinishedRetire", "folder": "C:\\fb_RT_x", "server": false}])"),
       FleetState::NeedsPerson},
      {"servers only in a held folder, letter case aside",
       Campaign(
           "A", "plan", 4, "2026-12-15T08:00:00Z",
           std::string(R"(, "candidates": [], "serverRemains": true, "remains": [)") + kHeld +
               R"(, {"kind": "serverProgram", "path": "c:\\program files\\firebird\\firebird_3_0\\fbserver.exe", "server": true},
                       {"kind": "service", "name": "FirebirdServerDefaultInstance", "binaryPath": "\"C:\\Program Files\\Firebird\\Firebird_3_0\\firebird.exe\" -s", "server": true}])"),
       FleetState::Held},
      {"a server beside the held folder's",
       Campaign(
           "A", "plan", 4, "2026-12-15T08:00:00Z",
           std::string(R"(, "candidates": [], "serverRemains": true, "remains": [)") + kHeld +
               R"(, {"kind": "serverProgram", "path": "C:\\Program Files\\Firebird\\Firebird_3_0x\\fbserver.exe", "server": true}])"),
       FleetState::NeedsPerson},
      {"a held folder and no server",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                std::string(R"(, "candidates": [], "serverRemains": false, "remains": [)") + kHeld + "]"),
       FleetState::Clean},
      {"a clock behind the build that left retired folders",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false, "clockBehindBuild": true, "buildDate": "2027-01-10",
                   "remains": [{"kind": "clockLeftFolder", "path": "C:\\fb_RT_x", "server": false}])"),
       FleetState::NeedsPerson},
      {"a clock behind the build with nothing left for it",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false, "clockBehindBuild": true, "remains": [])"),
       FleetState::Clean},
      // A folder the run may not list stays so until a person mends it.
      {"a folder left because its look for a hold failed, in a run that says 0",
       Campaign("A", "run", 0, "2026-12-15T08:00:00Z",
                R"(, "candidates": [], "serverRemains": false,
                   "remains": [{"kind": "holdLookFailed", "path": "C:\\fb_OLD_20260101", "place": "C:\\fb_OLD_20260101\\dados", "server": false}])"),
       FleetState::NeedsPerson},
      {"the same in a preview, which says 1, beside a held folder",
       Campaign("A", "plan", 1, "2026-12-15T08:00:00Z",
                std::string(R"(, "candidates": [], "serverRemains": false, "remains": [)") + kHeld +
                    R"(, {"kind": "holdLookFailed", "path": "C:\\fb", "place": "C:\\", "server": false}])"),
       FleetState::NeedsPerson},
  };
  for (const auto& c : cases) {
    // Neither an error nor an owner is given, so the state follows from the report's content. The
    // page's time is four hours after the report, far from stale.
    const auto rows = fleet::Summarize({{"A.json", c.report, {}, {}}}, {kNow, 7});
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].state, c.state) << c.name << ": " << rows[0].reason();
  }
  // The row is taken by its position, as are rows 0 and 6 further down. A case added in the middle
  // of the table moves these indexes.
  const auto unlooked = fleet::Summarize({{"A.json", cases[11].report, {}, {}}}, {kNow, 7});
  EXPECT_NE(fleet::FleetHtml(unlooked, "2026-12-15T12:00:00Z", 7)
                .find("pasta n\xC3\xA3o alterada porque a busca por fbsweep.hold falhou C:\\fb_OLD_20260101 "
                      "(n\xC3\xA3o p\xC3\xB4"
                      "de olhar C:\\fb_OLD_20260101\\dados)"),
            std::string::npos);
  // A restart never turns stale; a held machine, like a clean one, does.
  const auto old = fleet::Summarize(
      {{"A.json", cases[0].report, {}, {}},
       {"B.json", std::string(cases[6].report).replace(cases[6].report.find("\"A\""), 3, "\"B\""), {}, {}}},
      {kNow + 30 * 86400, 7});
  // Both reports say machine "A", and the second was renamed to "B" while being copied; with one
  // name they would merge into a single row. The page's time is moved on by 30 days, well past the
  // limit of 7.
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].state, FleetState::RestartNeeded);
  EXPECT_EQ(old[1].state, FleetState::Stale);
}

TEST(FleetCampaignTest, ThePageShowsTheVersionRestartHoldAndEveryFileAPurgeTakes) {
  const std::string restart = Campaign(
      "CAIXA-21", "run", 0, "2026-12-15T08:00:00Z",
      R"(, "toolVersion": "1.1.0.23-g1a2b3c4", "candidates": [], "serverRemains": false, "remains": [{"kind": "unfinishedRetire", "folder": "C:\\fb_RT_x", "server": false}],
         "restartPending": [{"path": "C:\\Windows\\System32\\fbclient.dll", "operation": "delete", "newPath": null}])");
  // The two purges add up across the candidate's actions: 120 + 3 = 123 files, and 3145728 + 1024
  // bytes, which is shown as 3,0 MB. The server lies inside the held folder, so exit code 4 does
  // not make this machine need a person.
  const std::string held = Campaign(
      "CAIXA-22", "plan", 4, "2026-12-15T08:00:00Z",
      std::string(R"(, "toolVersion": "1.1.0.23-g1a2b3c4", "serverRemains": true, "remains": [)") + kHeld +
          R"(, {"kind": "serverProgram", "path": "C:\\Program Files\\Firebird\\Firebird_3_0\\bin\\fbserver.exe", "server": true},
             {"kind": "lookFailedOldFolder", "path": "C:\\fb_OLD_20260101", "server": false, "failedParts": ["services", "processes"]}],
         "candidates": [{"path": "C:\\fb_OLD_20260101", "actions": [{"type": "purge", "planned": true, "deleted": false, "files": 120, "bytes": 3145728},
                                                                   {"type": "purge", "planned": true, "deleted": false, "files": 3, "bytes": 1024}]}])");
  // An older report that names no tool version and has no "remains". It provides the row of
  // unknown version and the NeverLooked state.
  const std::string older = Report("CAIXA-23", "2026-12-15T08:00:00Z");
  const auto rows = fleet::Summarize(
      {{"CAIXA-21.json", restart, {}, {}}, {"CAIXA-22.plan.json", held, {}, {}}, {"CAIXA-23.json", older, {}, {}}},
      {kNow, 7});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].state, FleetState::NeedsPerson);  // the unfinished retire, above the restart
  EXPECT_EQ(rows[1].state, FleetState::NeverLooked);
  EXPECT_EQ(rows[2].state, FleetState::Held);
  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
  EXPECT_NE(page.find("<th>Vers\xC3\xA3o</th></tr>"), std::string::npos);
  // The versions are counted over machines, and those whose report names none get a group of their
  // own, so the numbers add up to the 3 rows.
  EXPECT_NE(page.find("M\xC3\xA1quinas por vers\xC3\xA3o: 1.1.0.23-g1a2b3c4: <b>2</b>; desconhecida: <b>1</b>"),
            std::string::npos);
  // The unfinished retire and the pending operation each on a line of its own.
  EXPECT_NE(page.find("C:\\fb_RT_x (retirada inacabada: para uma pessoa)<br>excluir "
                      "C:\\Windows\\System32\\fbclient.dll (rein\xC3\xAD"
                      "cio pendente)"),
            std::string::npos);
  EXPECT_NE(page.find("<summary>Mantidas (fbsweep.hold): 1</summary>"), std::string::npos);
  EXPECT_NE(page.find("pasta _OLD mantida porque a busca falhou C:\\fb_OLD_20260101 (services, processes)"),
            std::string::npos);
  // Every file the purges take, per machine.
  EXPECT_NE(page.find("<td>CAIXA-22<td>a excluir (pr\xC3\xA9via)<td>2<td>123<td>3,0 MB"), std::string::npos);
  // The states that came later are named where a machine is in them.
  EXPECT_EQ(page.find("Rein\xC3\xAD"
                      "cio pendente</li>"),
            std::string::npos);
  EXPECT_NE(page.find("Mantida</li>"), std::string::npos);
  const std::string csv = fleet::FleetCsv(rows);
  // The column for the version follows motivo. In the test of expected machines below, whose
  // reports name no version, na_lista comes straight after motivo, so this column depends on a
  // report that brings one.
  EXPECT_NE(csv.find(";motivo;versao\r\n"), std::string::npos);
  EXPECT_NE(csv.find(";1.1.0.23-g1a2b3c4\r\n"), std::string::npos);
  EXPECT_NE(csv.find(";desconhecida\r\n"), std::string::npos);
  EXPECT_NE(csv.find("CAIXA-22;2026-12-15T08:00:00Z;plan;held;Mantida;4;"), std::string::npos);
}

// A preview says how the machine stands now; what a run deleted only its
// run's report says, and a later preview never takes it off the page.
TEST(FleetCampaignTest, APreviewSaysTheStateAndARunWhatItDeleted) {
  // Five days older than the preview, but the one report that says LOJA.FDB was deleted. Taking
  // the newest report alone would lose that.
  const std::string run = Campaign("CAIXA-31", "run", 0, "2026-12-10T08:00:00Z",
                                   R"(, "candidates": [], "serverRemains": false, "remains": [], "databases": [
        {"path": "C:\\fb_RT_20261001\\LOJA.FDB", "folder": "C:\\fb_RT_20261001\\", "kind": "database", "state": "deleted", "deleteFrom": "2026-12-01"}])");
  const std::string plan = Campaign("CAIXA-31", "plan", 3, "2026-12-15T08:00:00Z",
                                    R"(, "candidates": [], "serverRemains": false, "remains": [], "databases": [
        {"path": "C:\\fb_RT_20261201\\VENDAS.FDB", "folder": "C:\\fb_RT_20261201\\", "kind": "database", "state": "kept", "deleteFrom": "2027-01-31"}])");
  // Both orders are tried because a folder may list its files in either one, and the result must
  // not depend on which report is added first.
  for (const bool runFirst : {true, false}) {
    std::vector<fleet::ReportFile> files = {{"CAIXA-31.json", run, {}, {}}, {"CAIXA-31.plan.json", plan, {}, {}}};
    if (!runFirst) std::swap(files[0], files[1]);
    const auto rows = fleet::Summarize(files, {kNow, 7});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, FleetState::Pending);
    // The preview is newer and decides the state, with its exit code 3 giving Pending. The run
    // merely contributes its deletions.
    EXPECT_EQ(rows[0].file(), "CAIXA-31.plan.json");
    const auto databases = fleet::DatabaseRows(rows);
    ASSERT_EQ(databases.size(), 2u);
    EXPECT_EQ(databases[0].list, fleet::DatabaseList::WillDelete);
    EXPECT_EQ(databases[0].database->path, "C:\\fb_RT_20261201\\VENDAS.FDB");
    EXPECT_EQ(databases[1].list, fleet::DatabaseList::DeletedByRun);
    EXPECT_EQ(databases[1].database->path, "C:\\fb_RT_20261001\\LOJA.FDB");
    // The databases CSV names the report each line comes from.
    const std::string csv = fleet::FleetDatabasesCsv(rows);
    // The line carries the run's own time and file, not those of the preview the row stands for. A
    // reader who opens the file named here finds the deletion in it.
    EXPECT_NE(csv.find("deletedByRun;2026-12-10T08:00:00Z;CAIXA-31.json\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("willDelete;2026-12-15T08:00:00Z;CAIXA-31.plan.json\r\n"), std::string::npos) << csv;
  }
}

TEST(FleetCampaignTest, TheExpectedMachinesAreReadAsAdministratorsExportThem) {
  const auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  // A heading such as Name or Device name selects its column, wherever it stands. Where no heading
  // is known the first column is taken and the first line is still dropped, so "Host" does not
  // become a machine. The names are kept as written, $ included.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"one name a line", "CAIXA-01\r\ncaixa-02\r\n\r\n  CAIXA-03  \r\n", {"CAIXA-01", "caixa-02", "CAIXA-03"}},
      {"Get-ADComputer through Export-Csv",
       "#TYPE Selected.Microsoft.ActiveDirectory.Management.ADComputer\r\n\"Name\",\"DNSHostName\"\r\n"
       "\"CAIXA-01\",\"caixa-01.loja.local\"\r\n\"CAIXA-02\",\"caixa-02.loja.local\"\r\n",
       {"CAIXA-01", "CAIXA-02"}},
      {"an Intune export, UTF-16, separated by ;",
       utf16("Device ID;Device name;OS\r\n1;CAIXA-01;Windows\r\n2;\"CAIXA-02\";Windows\r\n"),
       {"CAIXA-01", "CAIXA-02"}},
      {"a CSV without a known column", "\xEF\xBB\xBFHost,OS\nCAIXA-01$,Windows\n", {"CAIXA-01$"}},
      {"a lone header", "Name\r\nCAIXA-01\r\n", {"CAIXA-01"}},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto list = fleet::ExpectedMachines::Read(c.bytes, why);
    ASSERT_TRUE(list) << c.name << ": " << why;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list->size(); ++i) names.emplace_back(list->Name(i));
    // Both sides are sorted because the test is about which names were read, and the list's own
    // order is left open.
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted = c.names;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted) << c.name;
  }
  std::string why;
  // A heading with nothing under it names no machine. Accepting it would make the page say that
  // nobody is expected, so it is refused like a damaged file.
  EXPECT_FALSE(fleet::ExpectedMachines::Read("Name\r\n", why));
  // The extra letter leaves half a UTF-16 unit at the end, the sign of a file cut short.
  EXPECT_FALSE(fleet::ExpectedMachines::Read(utf16("CAIXA-01") + "x", why));
  // Names match letter case aside, without a trailing $ or a domain suffix.
  const auto list = fleet::ExpectedMachines::Read("caixa-07\r\nLOJA-01$\r\nCAIXA-08.loja.local\r\n", why);
  ASSERT_TRUE(list);
  for (const char* name : {"CAIXA-07", "caixa-07.loja.local", "loja-01", "Caixa-08"}) {
    EXPECT_NE(list->Find(name), std::string_view::npos) << name;
  }
  // "CAIXA-0" is the beginning of two names in the list. A match has to be on the whole name, or
  // one machine would pass for another.
  EXPECT_EQ(list->Find("CAIXA-0"), std::string_view::npos);
}

TEST(FleetCampaignTest, ExpectedMachinesWithoutAReportOfTheirOwnAreListedApart) {
  std::string why;
  const auto list = fleet::ExpectedMachines::Read("CAIXA-01\nCAIXA-02\nCAIXA-03\nCAIXA-04\nCAIXA-05\n", why);
  ASSERT_TRUE(list);
  // Report() alone gives NeverLooked, so the empty list and the complete search are added to make
  // this machine Clean.
  const std::string clean =
      Report("CAIXA-01", "2026-12-15T08:00:00Z", R"(, "remains": [], "remainsSearch": "complete")");
  // Three names meet in this file: it is called CAIXA-03, its report says CAIXA-04, and its owner
  // is CAIXA-09. Each of them leads to a different answer below.
  const std::string squatted = Report("CAIXA-04", "2026-12-15T08:00:00Z");
  auto rows = fleet::Summarize({{"CAIXA-01.json", clean, {}, "LOJA\\CAIXA-01$"},
                                {"CAIXA-02.json", "{", {}, {}},
                                {"CAIXA-03.plan.json", squatted, {}, "LOJA\\CAIXA-09$"},
                                {"OUTRA-01.json", Report("OUTRA-01", "2026-12-15T08:00:00Z"), {}, {}}},
                               {kNow, 7});
  // Marks each row as expected or not, adds a row for each listed machine that nothing stands for,
  // and returns the counts of the listed machines alone. `rows` is changed in place, so the page
  // and the CSV have to be made after this call.
  const fleet::StateCounts counts = fleet::ApplyExpected(rows, *list);
  std::map<std::string, std::pair<FleetState, std::optional<bool>>> seen;
  for (const auto& row : rows) {
    // A NeverReported row has no file, so it is keyed by its machine; under an empty file name the
    // two of them would overwrite each other.
    seen[std::string(row.state == FleetState::NeverReported ? row.machine() : row.file())] = {row.state, row.expected};
  }
  EXPECT_EQ(seen["CAIXA-01.json"], std::make_pair(FleetState::Clean, std::optional<bool>(true)));
  // The file holds no readable report, so its name is what ties it to CAIXA-02. The machine is
  // then not reported as missing as well.
  EXPECT_EQ(seen["CAIXA-02.json"], std::make_pair(FleetState::Unreadable, std::optional<bool>(true)));
  // The row stands for CAIXA-03, whose file it occupies. CAIXA-04, named inside it, gains nothing
  // from a report another computer wrote and is still listed as never having reported.
  EXPECT_EQ(seen["CAIXA-03.plan.json"], std::make_pair(FleetState::OtherMachine, std::optional<bool>(true)));
  EXPECT_EQ(seen["OUTRA-01.json"], std::make_pair(FleetState::NeverLooked, std::optional<bool>(false)));
  EXPECT_EQ(seen["CAIXA-04"], std::make_pair(FleetState::NeverReported, std::optional<bool>(true)));
  EXPECT_EQ(seen["CAIXA-05"], std::make_pair(FleetState::NeverReported, std::optional<bool>(true)));
  // Four files and the two machines that never reported.
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.back().machine(), "CAIXA-05");
  EXPECT_EQ(counts[static_cast<int>(FleetState::Clean)], 1);
  EXPECT_EQ(counts[static_cast<int>(FleetState::Unreadable)], 1);
  EXPECT_EQ(counts[static_cast<int>(FleetState::OtherMachine)], 1);
  // With the three counts above, the sum is 5, the length of the list. OUTRA-01 is in a row but
  // not in these numbers.
  EXPECT_EQ(counts[static_cast<int>(FleetState::NeverReported)], 2);

  const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7, {}, counts);
  EXPECT_NE(page.find("M\xC3\xA1quinas esperadas: <b>5</b> (Em nome de outra m\xC3\xA1quina: 1; Relat\xC3\xB3rio "
                      "ileg\xC3\xADvel: 1; Limpa: 1; Nunca reportou: 2)"),
            std::string::npos);
  EXPECT_NE(page.find("<details>\n<summary>Nunca reportou: 2</summary>"), std::string::npos);
  EXPECT_NE(page.find("CAIXA-04, CAIXA-05</p>"), std::string::npos);
  EXPECT_NE(page.find("m\xC3\xA1quina fora da lista de esperadas"), std::string::npos);
  // The machine a squatted file is named for cannot replace it: the page
  // says who must remove it.
  EXPECT_NE(page.find("a m\xC3\xA1quina CAIXA-03 n\xC3\xA3o pode substituir este arquivo: um administrador o apaga"),
            std::string::npos);
  // The last argument asks for the na_lista column, which FleetCsv leaves out unless told
  // otherwise.
  const std::string csv = fleet::FleetCsv(rows, ';', true);
  EXPECT_NE(csv.find(";motivo;na_lista\r\n"), std::string::npos);
  // The machine without a report still has a full line. The empty cells keep its last value, sim,
  // under na_lista, the sixteenth column.
  EXPECT_NE(csv.find("CAIXA-05;;;neverReported;Nunca reportou;;;;;;;;;;;sim\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(";OUTRA-01.json;;nao\r\n"), std::string::npos);
}

}  // namespace
