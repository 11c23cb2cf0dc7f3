// fbsweep-fleet: one page and one CSV for a folder of fbsweep reports, so
// that a support team sees which machines are clean, which still need work,
// which need a person and which have not reported.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "fleet/FleetPage.h"
#include "fleet/FleetSummary.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Uso: fbsweep-fleet PASTA --html ARQUIVO --csv ARQUIVO [--stale-days N] [--now AAAA-MM-DDThh:mm:ssZ]\n"
    "L\xC3\xAA os relat\xC3\xB3rios (*.json) que o fbsweep gravou com --report ou --json na PASTA,\n"
    "fica com o mais recente de cada m\xC3\xA1quina e grava uma p\xC3\xA1gina HTML e uma tabela CSV.\n"
    "  --stale-days N  sem relat\xC3\xB3rio h\xC3\xA1 mais de N dias: sem relat\xC3\xB3rio recente (padr\xC3\xA3o 7)\n"
    "  --now HORA      a hora UTC de refer\xC3\xAAncia (padr\xC3\xA3o: agora)\n";

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

int Usage(const std::string& what) {
  std::cerr << "fbsweep-fleet: " << what << "\n" << kUsage;
  return kExitUsage;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  std::cerr << "fbsweep-fleet: n\xC3\xA3o foi poss\xC3\xADvel gravar " << Utf8(path) << "\n";
  return false;
}

int Run(const std::vector<std::filesystem::path>& args) {
  std::optional<std::filesystem::path> folder, html, csv;
  fleet::FleetOptions options;
  options.nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = Utf8(args[i]);
    const bool takesValue = arg == "--html" || arg == "--csv" || arg == "--stale-days" || arg == "--now";
    if (takesValue && i + 1 >= args.size()) return Usage(arg + " precisa de um valor");
    if (arg == "--html" || arg == "--csv") {
      auto& into = arg == "--html" ? html : csv;
      if (into) return Usage("op\xC3\xA7\xC3\xA3o repetida: " + arg);
      into = args[++i];
    } else if (arg == "--stale-days") {
      const std::string value = Utf8(args[++i]);
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) {
        return Usage("--stale-days precisa de um n\xC3\xBAmero de dias");
      }
      options.staleDays = std::stoi(value);
    } else if (arg == "--now") {
      auto now = fleet::ParseUtc(Utf8(args[++i]));
      if (!now) return Usage("--now precisa de uma hora UTC como 2026-12-15T08:00:00Z");
      options.nowSeconds = *now;
    } else if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::cout << kUsage;
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("argumento desconhecido: " + arg);
    } else if (folder) {
      return Usage("mais de uma pasta: " + arg);
    } else {
      folder = args[i];
    }
  }
  if (!folder || !html || !csv) return Usage("faltam a PASTA, --html ou --csv");

  std::vector<fleet::ReportFile> files;
  try {
    files = fleet::ReadReportFolder(*folder);
  } catch (const std::exception&) {
    std::cerr << "fbsweep-fleet: a pasta " << Utf8(*folder) << " n\xC3\xA3o p\xC3\xB4" "de ser lida\n";
    return kExitFailed;
  }
  const auto rows = fleet::Summarize(files, options);
  // Both are written even when the first fails: the other may still help.
  const bool pageWritten =
      WriteFile(*html, fleet::FleetHtml(rows, fleet::UtcText(options.nowSeconds), options.staleDays));
  const bool tableWritten = WriteFile(*csv, fleet::FleetCsv(rows));
  int counts[fleet::kFleetStateCount] = {};
  for (const auto& row : rows) ++counts[static_cast<int>(row.state)];
  std::cout << files.size() << " arquivo(s), " << rows.size() << " linha(s):";
  for (int i = 0; i < fleet::kFleetStateCount; ++i) {
    std::cout << (i ? "; " : " ") << fleet::StateText(static_cast<fleet::FleetState>(i)) << ": " << counts[i];
  }
  std::cout << "\n";
  return pageWritten && tableWritten ? 0 : kExitFailed;
}

}  // namespace

#ifdef _WIN32
// The wide entry point: folder and file names reach the program whole, in
// whatever language they are written.
int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::filesystem::path> args(argv + 1, argv + argc);
  return Run(args);
}
#else
int main(int argc, char* argv[]) {
  std::vector<std::filesystem::path> args(argv + 1, argv + argc);
  return Run(args);
}
#endif
