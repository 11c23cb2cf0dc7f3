// When a purge may go, and what it takes: a longer wait set by the run,
// a clock that reads before the build was made, and every file a purge
// deletes counted, against the fake Windows.
#include <nlohmann/json.hpp>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "program/Options.h"

namespace {

using nlohmann::json;
using platform::fake::FakeProgram;

const std::u16string kRoot = u"C:\\Program Files\\Firebird\\";
const std::u16string kRetired = kRoot + u"Firebird_RT_25_OLD011124_101010\\";  // 1 November 2024
const std::string kRetiredUpper = "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_25_OLD011124_101010\\";

class PurgeTimingTest : public FakeTest {
 protected:
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    os.files.AddFile(kRetired + u"data\\LOJA.FDB", 8192);
    os.files.AddFile(kRetired + u"xml\\nfe1.xml", 300);
    os.files.AddFile(kRetired + u"xml\\nfe2.xml", 200);
    os.files.AddFile(kRetired + u"DataTelvarin.dat", 12);
  }
  void Today(int year, int month, int day) { os.clock.now = {year, month, day, 9, 0, 0, 0}; }

  json Report(std::vector<std::u16string> args, int code, std::int32_t buildDay = 0) {
    os.console.output.clear();
    os.console.error.clear();
    args.push_back(u"--json");
    EXPECT_EQ(RunFromCommandLine(args, nullptr, buildDay), code) << platform::ToUtf8(os.console.error);
    return json::parse(platform::ToUtf8(os.console.output));
  }
  static const json* Purge(const json& report) {
    for (const json& candidate : report["candidates"]) {
      for (const json& action : candidate["actions"]) {
        if (action["type"] == "purge") return &action;
      }
    }
    return nullptr;
  }
};

TEST(PurgeAfterOptionTest, TakesSixtyToThreeThousandSixHundredFiftyDaysAndNothingElse) {
  struct Case {
    std::vector<std::u16string> args;
    std::optional<int> days;  // nothing: a usage error
  } cases[] = {
      {{u"--purge-after", u"90"}, 90},
      {{u"--purge-after=60"}, 60},
      {{u"--purge-after", u"3650"}, 3650},
      {{u"--purge-after", u"30"}, std::nullopt},
      {{u"--purge-after", u"59"}, std::nullopt},
      {{u"--purge-after", u"3651"}, std::nullopt},
      {{u"--purge-after", u"-90"}, std::nullopt},
      {{u"--purge-after", u"90d"}, std::nullopt},
      {{u"--purge-after", u"0090"}, 90},
      {{u"--purge-after", u"99999999999"}, std::nullopt},
      {{u"--purge-after"}, std::nullopt},
      {{u"--purge-after="}, std::nullopt},
      {{u"--purge-after", u"--plan"}, std::nullopt},
      {{u"--purge-after", u"90", u"--purge-after", u"90"}, std::nullopt},
      {{u"--purge-after", u"90", u"--help"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const RunOptions o = ParseOptions(c.args);
    SCOPED_TRACE(platform::ToUtf8(o.error));
    EXPECT_EQ(o.action == RunOptions::Action::UsageError, !c.days.has_value());
    if (c.days) {
      EXPECT_EQ(o.PurgeAfterDays(), *c.days);
    }
  }
  EXPECT_EQ(ParseOptions({}).PurgeAfterDays(), 60);
}

TEST_F(PurgeTimingTest, APurgeAfterThirtyDaysIsAUsageErrorThatChangesNothing) {
  Today(2025, 3, 1);
  EXPECT_EQ(RunFromCommandLine({u"--purge-after", u"30"}, nullptr), 2);
  EXPECT_TRUE(os.files.FileExists(kRetired + u"data\\LOJA.FDB"));
  EXPECT_NE(os.console.error.find(u"--purge-after"), std::u16string::npos);
}

// Retired 1 November 2024. With 60 days it goes from 1 January 2025 (day
// 61); with 90, from 31 January (day 91). Every listed day follows the wait.
TEST_F(PurgeTimingTest, ALongerWaitKeepsTheFolderAndListsTheDayARunWithTheSameWaitDeletesIt) {
  Today(2025, 1, 10);  // 70 days after the stamp
  json report = Report({u"--plan", u"--purge-after", u"90"}, 0);
  ASSERT_EQ(report["databases"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["databases"][0]["state"], "kept");
  EXPECT_EQ(report["databases"][0]["deleteFrom"], "2025-01-31");
  report = Report({u"--purge-after", u"90"}, 0);
  EXPECT_TRUE(os.files.FileExists(kRetired + u"data\\LOJA.FDB"));
  EXPECT_EQ(Purge(report), nullptr);
  // The default wait lists its own day, the 61st, and takes the folder.
  report = Report({u"--plan"}, 3);
  EXPECT_EQ(report["databases"][0]["state"], "wouldBeDeleted");
  EXPECT_EQ(report["databases"][0]["deleteFrom"], "2025-01-01");

  Today(2025, 1, 30);  // day 90: not yet
  Report({u"--purge-after", u"90"}, 0);
  EXPECT_TRUE(os.files.DirectoryExists(kRetired));
  Today(2025, 1, 31);  // day 91
  report = Report({u"--purge-after", u"90"}, 0);
  EXPECT_FALSE(os.files.DirectoryExists(kRetired));
  EXPECT_EQ(report["databases"][0]["state"], "deleted");
  EXPECT_EQ(report["databases"][0]["deleteFrom"], "2025-01-31");
}

// Every file goes, not only the databases: the preview's line for the
// folder and the purge action say how many and how large, and the run's
// report says the same.
TEST_F(PurgeTimingTest, APreviewAndARunCountEveryFileAndByteThePurgeDeletes) {
  Today(2025, 3, 1);
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3);
  // After the folder's own line, the count; the lines before stay as they were.
  const std::u16string folder = platform::FromUtf8(kRetiredUpper);
  const std::u16string lines = u"[PLANEJADO] Excluir pasta " + folder.substr(0, folder.size() - 1) +
                               u"\r\n[PLANEJADO] Excluir ao todo 4 arquivos (8704 bytes) com a pasta " + folder +
                               u"\r\n";
  EXPECT_NE(os.console.output.find(lines), std::u16string::npos) << platform::ToUtf8(os.console.output);

  json report = Report({u"--plan"}, 3);
  const json* purge = Purge(report);
  ASSERT_NE(purge, nullptr) << report.dump(2);
  EXPECT_EQ((*purge)["files"], 4);
  EXPECT_EQ((*purge)["bytes"], 8192 + 300 + 200 + 12);
  report = Report({}, 0);
  purge = Purge(report);
  ASSERT_NE(purge, nullptr) << report.dump(2);
  EXPECT_EQ((*purge)["deleted"], true);
  EXPECT_EQ((*purge)["files"], 4);
  EXPECT_EQ((*purge)["bytes"], 8192 + 300 + 200 + 12);
}

// A file the purge cannot take is not counted.
TEST_F(PurgeTimingTest, AFileThePurgeCouldNotDeleteIsNotCounted) {
  Today(2025, 3, 1);
  os.files.Find(kRetired + u"xml\\nfe2.xml")->locked = true;
  const json report = Report({}, 0);
  const json* purge = Purge(report);
  ASSERT_NE(purge, nullptr) << report.dump(2);
  EXPECT_EQ((*purge)["deleted"], false);
  EXPECT_EQ((*purge)["files"], 3);
  EXPECT_EQ((*purge)["bytes"], 8192 + 300 + 12);
}

// A till that boots with a flat clock battery: its date reads before the
// build was made. The run leaves every "_RT_" and "_OLD" folder as it is and
// says why; everything else goes on. Once the date is right, the next run
// does both.
TEST_F(PurgeTimingTest, AClockBeforeTheBuildLeavesRetiresAndPurgesForTheRunWithTheRightDate) {
  const std::u16string rt = kRoot + u"Firebird_RT_30\\";
  const std::u16string other = kRoot + u"Firebird_3_0\\";
  os.processes.AddProgram(rt + u"unins000.exe", FakeProgram::EndsAtOnce());
  os.files.AddFile(rt + u"fbclient.dll", 10);
  os.processes.AddProgram(other + u"unins000.exe", FakeProgram::EndsAtOnce());
  const std::int32_t buildDay = 20250301;

  Today(2025, 2, 28);  // the day before the build: the purge would be due by this date too
  json report = Report({}, 0, buildDay);
  EXPECT_EQ(report["clockBehindBuild"], true);
  EXPECT_EQ(report["buildDate"], "2025-03-01");
  std::vector<std::string> left;
  for (const json& remain : report["remains"]) {
    if (remain["kind"] == "clockLeftFolder") left.push_back(remain["path"]);
  }
  EXPECT_EQ(left, (std::vector<std::string>{kRetiredUpper, "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30\\"}));
  EXPECT_TRUE(os.files.FileExists(kRetired + u"data\\LOJA.FDB"));
  EXPECT_TRUE(os.files.FileExists(rt + u"fbclient.dll"));
  ASSERT_EQ(os.processes.creations.size(), 1u);  // the other installation's uninstaller only
  EXPECT_NE(os.processes.creations[0].start.commandLine.find(u"FIREBIRD_3_0"), std::u16string::npos);
  EXPECT_NE(os.console.error.find(u"2025-03-01"), std::u16string::npos) << platform::ToUtf8(os.console.error);
  EXPECT_NE(os.console.error.find(u"acertado"), std::u16string::npos);

  Today(2025, 3, 1);
  report = Report({}, 0, buildDay);
  EXPECT_EQ(report["clockBehindBuild"], false);
  EXPECT_FALSE(os.files.DirectoryExists(kRetired));
  EXPECT_FALSE(os.files.DirectoryExists(rt));
  EXPECT_EQ(os.console.error.find(u"acertado"), std::u16string::npos);
}

// A build that does not know its day (or a test, by default) believes the
// clock.
TEST_F(PurgeTimingTest, ABuildWithoutItsDayBelievesTheClock) {
  Today(2025, 3, 1);
  const json report = Report({}, 0);
  EXPECT_EQ(report["clockBehindBuild"], false);
  EXPECT_TRUE(report["buildDate"].is_null());
  EXPECT_FALSE(os.files.DirectoryExists(kRetired));
}

}  // namespace
