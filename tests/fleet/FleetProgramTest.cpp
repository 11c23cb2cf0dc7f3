// fbsweep-fleet run whole on a folder: its console line, its history and
// the outputs it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fleet/FleetHistory.h"
#include "fleet/FleetProgram.h"

namespace {

namespace fs = std::filesystem;

const std::int64_t kNow = *fleet::ParseUtc("2026-12-15T12:00:00Z");

// The system's share, with what the program says kept for the test.
class ListeningShare final : public fleet::ShareAccess {
 public:
  std::vector<std::pair<bool, std::string>> said;

  void Read(const fs::path& path, std::uintmax_t limit, fleet::ReportFile& file) override {
    system_->Read(path, limit, file);
  }
  bool WriteWhole(const fs::path& path, const std::string& bytes, std::string& error) override {
    return system_->WriteWhole(path, bytes, error);
  }
  void Say(bool error, const std::string& line) override { said.emplace_back(error, line); }

 private:
  std::unique_ptr<fleet::ShareAccess> system_ = fleet::SystemShare();
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Fresh(const char* name) {
  const fs::path folder = fs::path(testing::TempDir()) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

int RunOn(ListeningShare& share, const fs::path& out, const std::vector<std::string>& more) {
  std::vector<fs::path> args = {FLEET_REPORTS, "--html", out / "fleet.html", "--csv", out / "fleet.csv"};
  for (const std::string& arg : more) args.emplace_back(arg);
  return fleet::RunFleet(args, share, kNow);
}

TEST(FleetProgramTest, SaysItsCountsAsTextForTheConsoleToShow) {
  const fs::path out = Fresh("fleet-console");
  ListeningShare share;
  ASSERT_EQ(RunOn(share, out, {"--now", "2026-12-15T12:00:00Z"}), 0);
  // The words go to the console as text, whatever code page it shows them
  // in; nothing else is said.
  ASSERT_EQ(share.said.size(), 1u);
  EXPECT_FALSE(share.said[0].first);
  EXPECT_EQ(share.said[0].second,
            "24 arquivo(s), 21 linha(s): Precisa de uma pessoa: 6; Em nome de outra m\xC3\xA1quina: 0; "
            "Data no futuro: 1; Falhou: 1; Relat\xC3\xB3rio ileg\xC3\xADvel: 2; N\xC3\xA3o p\xC3\xB4"
            "de verificar: 1; "
            "Nunca verificou: 1; Sem relat\xC3\xB3rio recente: 1; Trabalho pendente: 2; "
            "Ocupada (tentar de novo): 1; Limpa: 5");
  EXPECT_EQ(Contents(out / "fleet.csv").rfind("\xEF\xBB\xBFmaquina;", 0), 0u);
}

// The command line alone ends the program: the help with 0, a usage error
// with 2 and nothing written; a good one goes on to the pages.
TEST(FleetProgramTest, TheHelpAndAUsageErrorEndItBeforeAnyPage) {
  const fs::path out = Fresh("fleet-usage");
  const struct {
    std::vector<std::string> more;
    int exit;
  } cases[] = {
      {{"--help"}, 0},
      {{"--stale-days", "x"}, fleet::kExitFleetUsage},
      {{"--csv-separator", "|"}, fleet::kExitFleetUsage},
      {{"--frobnicate"}, fleet::kExitFleetUsage},
      {{"--html"}, fleet::kExitFleetUsage},
  };
  for (const auto& c : cases) {
    ListeningShare share;
    EXPECT_EQ(RunOn(share, out, c.more), c.exit) << c.more[0];
    EXPECT_FALSE(fs::exists(out / "fleet.html")) << c.more[0];
    ASSERT_FALSE(share.said.empty()) << c.more[0];
    EXPECT_EQ(share.said[0].first, c.exit != 0) << c.more[0];
  }
  ListeningShare share;
  EXPECT_EQ(RunOn(share, out, {}), 0);
  EXPECT_TRUE(fs::exists(out / "fleet.html"));
}

TEST(FleetProgramTest, HistoryGainsALinePerPageAndThePageDrawsIt) {
  const fs::path out = Fresh("fleet-history");
  ListeningShare share;
  const std::string history = (out / "history.csv").string();
  ASSERT_EQ(RunOn(share, out, {"--history", history, "--now", "2026-12-14T12:00:00Z"}), 0);
  ASSERT_EQ(RunOn(share, out, {"--history", history, "--now", "2026-12-15T12:00:00Z"}), 0);
  const auto points = fleet::ReadHistory(Contents(history));
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ(points->at(0).seconds, kNow - 86400);
  EXPECT_EQ(points->at(1).seconds, kNow);
  EXPECT_EQ(points->at(1).counts[static_cast<int>(fleet::FleetState::Clean)], 5);
  const std::string page = Contents(out / "fleet.html");
  EXPECT_NE(page.find("<svg class=\"history\""), std::string::npos);
  EXPECT_NE(page.find("<polyline"), std::string::npos);
  EXPECT_NE(page.find(">2026-12-14<"), std::string::npos);

  // A file that is no history is never overwritten, and nothing is written.
  const fs::path other = out / "other.csv";
  std::ofstream(other) << "nome;valor\r\nx;1\r\n";
  fs::remove(out / "fleet.html");
  ListeningShare refused;
  EXPECT_EQ(RunOn(refused, out, {"--history", other.string()}), fleet::kExitFleetFailed);
  EXPECT_EQ(Contents(other), "nome;valor\r\nx;1\r\n");
  EXPECT_FALSE(fs::exists(out / "fleet.html"));
  ASSERT_EQ(refused.said.size(), 1u);
  EXPECT_TRUE(refused.said[0].first);
}

TEST(FleetProgramTest, AListOfExpectedMachinesNamesThoseThatNeverReported) {
  const fs::path out = Fresh("fleet-expected");
  const fs::path list = out / "colecao.csv";
  // As ConfigMgr exports a collection: a header, names in quotes.
  std::ofstream(list, std::ios::binary) << "\"Name\";\"Domain\"\r\n\"caixa-01\";\"LOJA\"\r\n\"TRUNCATED\";\"LOJA\"\r\n"
                                           "\"NOVA-01\";\"LOJA\"\r\n";
  ListeningShare share;
  const std::string history = (out / "history.csv").string();
  ASSERT_EQ(RunOn(share, out, {"--expected", list.string(), "--history", history}), 0);
  ASSERT_EQ(share.said.size(), 1u);
  EXPECT_NE(share.said[0].second.find("; Limpa: 5; Nunca reportou: 1"), std::string::npos) << share.said[0].second;
  const std::string csv = Contents(out / "fleet.csv");
  EXPECT_NE(csv.find(";motivo;na_lista\r\n"), std::string::npos);
  EXPECT_NE(csv.find("NOVA-01;;;neverReported;"), std::string::npos);
  const std::string page = Contents(out / "fleet.html");
  EXPECT_NE(page.find("M\xC3\xA1quinas esperadas: <b>3</b> (Relat\xC3\xB3rio ileg\xC3\xADvel: 1; Limpa: 1; Nunca "
                      "reportou: 1)"),
            std::string::npos);
  EXPECT_NE(Contents(history).find(",busy,clean,neverReported\r\n"), std::string::npos) << Contents(history);

  // Without the list, the page is as it was: nothing of it is named.
  ListeningShare plain;
  ASSERT_EQ(RunOn(plain, out, {}), 0);
  EXPECT_EQ(Contents(out / "fleet.html").find("Nunca reportou"), std::string::npos);
  EXPECT_EQ(Contents(out / "fleet.csv").find("na_lista"), std::string::npos);

  // A list that cannot be read, or names no machine, writes nothing.
  for (const std::string& bad : {(out / "missing.csv").string(), history}) {
    fs::remove(out / "fleet.html");
    if (bad == history) std::ofstream(history, std::ios::binary) << "\"Name\";\"Domain\"\r\n";
    ListeningShare refused;
    EXPECT_EQ(RunOn(refused, out, {"--expected", bad}), fleet::kExitFleetFailed) << bad;
    EXPECT_FALSE(fs::exists(out / "fleet.html"));
    ASSERT_EQ(refused.said.size(), 1u);
    EXPECT_NE(refused.said[0].second.find("a lista de m\xC3\xA1quinas"), std::string::npos);
  }
}

// Eight months of a page every five minutes: a history so close to its cap
// that one more line of the fixture's counts (single digits, as here) passes it.
std::string NearlyFullHistory() {
  const std::size_t line = fleet::HistoryTextSize({fleet::HistoryPoint{}}) - fleet::HistoryTextSize({});
  const std::size_t lines = (fleet::kLargestHistory - fleet::HistoryTextSize({})) / line;
  std::vector<fleet::HistoryPoint> points(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    points[i].seconds = kNow - 3600 - static_cast<std::int64_t>(lines - i) * 300;
    points[i].counts = {1, 0, 0, 2, 1, 0, 0, 3, static_cast<int>(i % 7), 1, static_cast<int>(i % 10)};
  }
  return fleet::HistoryText(points);
}

TEST(FleetProgramTest, AHistoryAtItsCapIsThinnedAndThePagesGoOn) {
  const fs::path out = Fresh("fleet-history-cap");
  const fs::path history = out / "history.csv";
  const std::string before = NearlyFullHistory();
  std::ofstream(history, std::ios::binary) << before;
  const auto chartBefore = fleet::DailyPoints(*fleet::ReadHistory(before), fleet::kChartDays);

  ListeningShare first, second;
  ASSERT_EQ(RunOn(first, out, {"--history", history.string()}), 0);
  ASSERT_EQ(RunOn(second, out, {"--history", history.string(), "--now", "2026-12-15T12:05:00Z"}), 0);
  const std::string after = Contents(history);
  EXPECT_LE(after.size(), fleet::kLargestHistory);
  EXPECT_TRUE(fs::exists(out / "fleet.html"));
  // Said once, when it was thinned, and not as a report.
  std::vector<std::string> notes;
  for (const auto& [error, line] : first.said) {
    if (line.find("hist\xC3\xB3rico") != std::string::npos) notes.push_back(line);
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].find("relat\xC3\xB3rio"), std::string::npos) << notes[0];
  EXPECT_EQ(second.said.size(), 1u);  // the counts only
  // The chart still starts on the same day and draws the same days, the
  // last of them now with the newest page.
  auto chartAfter = fleet::DailyPoints(*fleet::ReadHistory(after), fleet::kChartDays);
  ASSERT_EQ(chartAfter.size(), chartBefore.size());
  for (size_t i = 0; i + 1 < chartBefore.size(); ++i) {
    EXPECT_EQ(chartAfter[i].seconds, chartBefore[i].seconds) << i;
    EXPECT_EQ(chartAfter[i].counts, chartBefore[i].counts) << i;
  }
  EXPECT_EQ(chartAfter.back().seconds, kNow + 300);
}

TEST(FleetHistoryTest, ThinsOlderLinesToOneADayThenOneAWeekBeforeDroppingAny) {
  // Three years of a page every hour.
  std::vector<fleet::HistoryPoint> points;
  for (std::int64_t at = kNow - 3 * 365 * 86400; at <= kNow; at += 3600) {
    fleet::HistoryPoint point;
    point.seconds = at;
    point.counts[0] = static_cast<int>((at / 3600) % 1000);
    points.push_back(point);
  }
  const auto chart = fleet::DailyPoints(points, 366);
  const auto Size = [](const std::vector<fleet::HistoryPoint>& p) { return fleet::HistoryText(p).size(); };
  struct Case {
    std::size_t budget;
    fleet::HistoryThinning done;
  } cases[] = {
      {Size(points), fleet::HistoryThinning::None},
      {Size(points) / 4, fleet::HistoryThinning::Daily},
      {Size(fleet::DailyPoints(points, 5000)) * 2 / 3, fleet::HistoryThinning::Weekly},
      {Size(chart) - 1000, fleet::HistoryThinning::Dropped},
  };
  for (const auto& c : cases) {
    auto thinned = points;
    EXPECT_EQ(fleet::ThinHistory(thinned, c.budget), c.done) << c.budget;
    EXPECT_LE(Size(thinned), c.budget);
    EXPECT_EQ(thinned.back().seconds, points.back().seconds);
    if (c.done == fleet::HistoryThinning::Dropped) continue;
    // Every day the chart draws is still there as it was.
    const auto drawn = fleet::DailyPoints(thinned, 366);
    ASSERT_EQ(drawn.size(), chart.size()) << c.budget;
    for (size_t i = 0; i < chart.size(); ++i) EXPECT_EQ(drawn[i].seconds, chart[i].seconds) << c.budget << " " << i;
    // Older than the chart, one line a week at most.
    if (c.done == fleet::HistoryThinning::Weekly) {
      EXPECT_EQ(thinned.front().seconds / (7 * 86400), points.front().seconds / (7 * 86400));
      EXPECT_LT(thinned.size(), chart.size() + 2 * 52 + 4 + 24);  // and the newest day's lines
    }
  }
}

TEST(FleetHistoryTest, ReadsWhatItWroteAndWhatAnOlderVersionWrote) {
  std::vector<fleet::HistoryPoint> points(2);
  points[0].seconds = kNow - 86400;
  points[0].counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  points[1].seconds = kNow;
  const auto again = fleet::ReadHistory(fleet::HistoryText(points));
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ(again->at(0).counts, points[0].counts);

  // Columns are found by name; a line cut short or damaged is skipped.
  const auto older = fleet::ReadHistory(
      "data_utc,clean,needsPerson,gone\r\n2026-12-01T08:00:00Z,40,2,9\r\n2026-12-02T08:00:00Z,41\r\nx,1,1,1\r\n"
      "2026-12-03T08:00:00Z,9999999999,1,1\r\n");
  ASSERT_TRUE(older);
  ASSERT_EQ(older->size(), 1u);
  EXPECT_EQ(older->at(0).counts[static_cast<int>(fleet::FleetState::Clean)], 40);
  EXPECT_EQ(older->at(0).counts[static_cast<int>(fleet::FleetState::NeedsPerson)], 2);
  EXPECT_FALSE(fleet::ReadHistory("maquina;estado\r\n"));
  EXPECT_EQ(fleet::ReadHistory("")->size(), 0u);

  // The chart: each day's last page, in time order, the newest days only.
  std::vector<fleet::HistoryPoint> pages(4);
  pages[0].seconds = kNow;
  pages[1].seconds = kNow - 86400 + 60;
  pages[2].seconds = kNow - 86400;
  pages[3].seconds = kNow - 3 * 86400;
  const auto days = fleet::DailyPoints(pages, 2);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].seconds, kNow - 86400 + 60);
  EXPECT_EQ(days[1].seconds, kNow);
}

}  // namespace
