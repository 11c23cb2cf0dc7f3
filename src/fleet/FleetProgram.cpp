#include "fleet/FleetProgram.h"

#include <new>
#include <optional>
#include <string>

#include "fleet/ExpectedMachines.h"
#include "fleet/FleetHistory.h"
#include "fleet/FleetPage.h"
#include "fleet/FleetSummary.h"

namespace fleet {

namespace {

const char* const kUsage =
    "Uso: fbsweep-fleet PASTA --html ARQUIVO --csv ARQUIVO [--databases-csv ARQUIVO] [--csv-separator ;|,]\n"
    "                     [--history ARQUIVO] [--stale-days N] [--now AAAA-MM-DDThh:mm:ssZ] [--expected ARQUIVO]\n"
    "L\xC3\xAA os relat\xC3\xB3rios (*.json) que o fbsweep gravou com --report ou --json na PASTA,\n"
    "fica com o que vale de cada m\xC3\xA1quina e grava uma p\xC3\xA1gina HTML e uma tabela CSV.\n"
    "  --databases-csv ARQUIVO  os bancos de dados das pastas retiradas, um por linha\n"
    "  --csv-separator C  ; (padr\xC3\xA3o: o Excel em portugu\xC3\xAAs) ou , (scripts)\n"
    "  --history ARQUIVO  acrescenta as contagens desta p\xC3\xA1gina ao hist\xC3\xB3rico e o desenha\n"
    "  --stale-days N     sem relat\xC3\xB3rio h\xC3\xA1 mais de N dias: sem relat\xC3\xB3rio recente (padr\xC3\xA3o "
    "7)\n"
    "  --now HORA         a hora UTC de refer\xC3\xAAncia (padr\xC3\xA3o: agora)\n"
    "  --expected ARQUIVO as m\xC3\xA1quinas da campanha (um nome por linha, ou CSV com a coluna Name ou\n"
    "                     Device name): as que nunca reportaram s\xC3\xA3o listadas";

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class Program {
 public:
  Program(ShareAccess& share, std::int64_t now) : share_(share) { options_.nowSeconds = now; }

  int Run(const std::vector<std::filesystem::path>& args) {
    if (const std::optional<int> ended = Parse(args)) return *ended;
    std::vector<HistoryPoint> history;
    if (historyFile_ && !ReadHistoryFile(history)) return kExitFleetFailed;
    std::optional<ExpectedMachines> expected;
    if (expectedFile_ && !ReadExpectedFile(expected)) return kExitFleetFailed;

    Summarizer summary(options_);
    std::size_t files = 0;
    try {
      files = ReadReportFolder(
          *folder_, share_, [&](const ReportFile& file) { summary.Add(file); },
          [&](std::size_t listed) { summary.Expect(listed); });
    } catch (const std::filesystem::filesystem_error&) {
      share_.Say(true, "fbsweep-fleet: a pasta " + Utf8(*folder_) +
                           " n\xC3\xA3o p\xC3\xB4"
                           "de ser lida");
      return kExitFleetFailed;
    } catch (const std::bad_alloc&) {
      share_.Say(true, "fbsweep-fleet: mem\xC3\xB3ria insuficiente para ler a pasta " + Utf8(*folder_));
      return kExitFleetFailed;
    }
    std::vector<FleetRow> rows = summary.Rows();
    std::optional<StateCounts> expectedCounts;
    if (expected) expectedCounts = ApplyExpected(rows, *expected);
    // The list is matched: its room is given back before the page is made.
    expected.reset();
    HistoryPoint point;
    point.seconds = options_.nowSeconds;
    for (const FleetRow& row : rows) ++point.counts[static_cast<size_t>(row.state)];

    // Every output is written even when one fails: the others may still help.
    bool written = true;
    if (historyFile_) {
      history.push_back(point);
      KeepWithinCap(history);
      written = Write(*historyFile_, HistoryText(history)) && written;
    }
    written =
        Write(*html_, FleetHtml(rows, UtcText(options_.nowSeconds), options_.staleDays, history, expectedCounts)) &&
        written;
    written = Write(*csv_, FleetCsv(rows, separator_, expectedCounts.has_value())) && written;
    if (databasesCsv_) written = Write(*databasesCsv_, FleetDatabasesCsv(rows, separator_)) && written;

    std::string line = std::to_string(files) + " arquivo(s), " + std::to_string(rows.size()) + " linha(s):";
    for (int i = 0; i < kFleetStateCount; ++i) {
      const auto state = static_cast<FleetState>(i);
      if (ShownOnlyWhenPresent(state) && point.counts[i] == 0) continue;
      line += std::string(i ? "; " : " ") + StateText(state) + ": " + std::to_string(point.counts[i]);
    }
    share_.Say(false, line);
    return written ? 0 : kExitFleetFailed;
  }

 private:
  int Usage(const std::string& what) {
    share_.Say(true, "fbsweep-fleet: " + what);
    share_.Say(true, kUsage);
    return kExitFleetUsage;
  }

  // Nothing when the command line is good; otherwise the exit code the
  // program ends with here (the help shown, or a usage error said).
  std::optional<int> Parse(const std::vector<std::filesystem::path>& args) {
    bool separatorGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string arg = Utf8(args[i]);
      const bool takesValue = arg == "--html" || arg == "--csv" || arg == "--history" || arg == "--stale-days" ||
                              arg == "--now" || arg == "--csv-separator" || arg == "--databases-csv" ||
                              arg == "--expected";
      if (takesValue && i + 1 >= args.size()) return Usage(arg + " precisa de um valor");
      if (arg == "--html" || arg == "--csv" || arg == "--history" || arg == "--databases-csv" || arg == "--expected") {
        auto& into = arg == "--html"       ? html_
                     : arg == "--csv"      ? csv_
                     : arg == "--history"  ? historyFile_
                     : arg == "--expected" ? expectedFile_
                                           : databasesCsv_;
        if (into) return Usage("op\xC3\xA7\xC3\xA3o repetida: " + arg);
        into = args[++i];
      } else if (arg == "--csv-separator") {
        const std::string value = Utf8(args[++i]);
        if (separatorGiven) return Usage("op\xC3\xA7\xC3\xA3o repetida: " + arg);
        if (value != ";" && value != ",") return Usage("--csv-separator precisa de ; ou ,");
        separator_ = value[0];
        separatorGiven = true;
      } else if (arg == "--stale-days") {
        const std::string value = Utf8(args[++i]);
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) {
          return Usage("--stale-days precisa de um n\xC3\xBAmero de dias");
        }
        options_.staleDays = std::stoi(value);
      } else if (arg == "--now") {
        auto now = ParseUtc(Utf8(args[++i]));
        if (!now) return Usage("--now precisa de uma hora UTC como 2026-12-15T08:00:00Z");
        options_.nowSeconds = *now;
      } else if (arg == "--help" || arg == "-h" || arg == "/?") {
        share_.Say(false, kUsage);
        return 0;
      } else if (!arg.empty() && arg[0] == '-') {
        return Usage("argumento desconhecido: " + arg);
      } else if (folder_) {
        return Usage("mais de uma pasta: " + arg);
      } else {
        folder_ = args[i];
      }
    }
    if (!folder_ || !html_ || !csv_) return Usage("faltam a PASTA, --html ou --csv");
    return std::nullopt;
  }

  // The history so far; none for a file not yet there. False, said, when
  // the file is there and is no history: it is never overwritten.
  bool ReadHistoryFile(std::vector<HistoryPoint>& history) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(*historyFile_, error);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    ReportFile file;
    share_.Read(*historyFile_, kLargestHistoryRead, file);
    std::optional<std::vector<HistoryPoint>> read;
    if (file.bytes) read = ReadHistory(*file.bytes);
    if (read) {
      history = std::move(*read);
      return true;
    }
    share_.Say(true, "fbsweep-fleet: o hist\xC3\xB3rico " + Utf8(*historyFile_) +
                         " n\xC3\xA3o p\xC3\xB4"
                         "de ser lido (" +
                         (file.bytes ? "n\xC3\xA3o \xC3\xA9 um hist\xC3\xB3rico do fbsweep-fleet" : file.error) +
                         "); nada foi gravado");
    return false;
  }

  // The list of expected machines. False, said, when it cannot be read or
  // names no machine: a page that would call every machine "never
  // reported" helps nobody.
  bool ReadExpectedFile(std::optional<ExpectedMachines>& expected) {
    ReportFile file;
    share_.Read(*expectedFile_, kLargestExpectedList, file);
    std::string why = file.error;
    if (file.bytes) expected = ExpectedMachines::Read(*file.bytes, why);
    if (expected) return true;
    share_.Say(true, "fbsweep-fleet: a lista de m\xC3\xA1quinas " + Utf8(*expectedFile_) +
                         " n\xC3\xA3o p\xC3\xB4"
                         "de ser lida (" +
                         why + "); nada foi gravado");
    return false;
  }

  // A page every few minutes fills the history in months: past its cap its
  // older lines are thinned, well below the cap so that this happens seldom,
  // and said once, when it happens.
  void KeepWithinCap(std::vector<HistoryPoint>& history) {
    if (HistoryTextSize(history) <= kLargestHistory) return;
    const HistoryThinning done = ThinHistory(history, kLargestHistory / 2);
    if (done == HistoryThinning::None) return;
    std::string what = "as linhas de mais de um m\xC3\xAAs ficaram uma por dia";
    if (done != HistoryThinning::Daily) {
      what =
          "as linhas antigas ficaram uma por dia e, antes do gr\xC3\xA1"
          "fico, uma por semana";
    }
    if (done == HistoryThinning::Dropped) what += "; as mais antigas foram descartadas";
    share_.Say(true, "fbsweep-fleet: o hist\xC3\xB3rico " + Utf8(*historyFile_) + " chegou a " +
                         std::to_string(kLargestHistory / 1024 / 1024) + " MiB; " + what);
  }

  bool Write(const std::filesystem::path& path, const std::string& bytes) {
    std::string error;
    if (share_.WriteWhole(path, bytes, error)) return true;
    share_.Say(true, "fbsweep-fleet: n\xC3\xA3o foi poss\xC3\xADvel gravar " + Utf8(path) + " (" + error + ")");
    return false;
  }

  ShareAccess& share_;
  FleetOptions options_;
  std::optional<std::filesystem::path> folder_, html_, csv_, historyFile_, databasesCsv_, expectedFile_;
  char separator_ = ';';
};

}  // namespace

int RunFleet(const std::vector<std::filesystem::path>& args, ShareAccess& share, std::int64_t nowSeconds) {
  return Program(share, nowSeconds).Run(args);
}

}  // namespace fleet
