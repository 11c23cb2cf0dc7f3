#include "fleet/FleetSummary.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

namespace fleet {

namespace {

// A report is a few kilobytes; a file far larger is not one, and is not
// read into memory whole.
constexpr std::uintmax_t kLargestReport = 16 * 1024 * 1024;

constexpr std::int64_t kExitPlanChanges = 3;
constexpr std::int64_t kExitServerRemains = 4;
constexpr std::int64_t kExitAnotherRun = 1618;

// Computer names are NetBIOS or DNS names; Windows compares them without
// regard to ASCII letter case.
std::string MachineKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

bool EndsWithJson(const std::string& name) {
  if (name.size() < 5) return false;
  std::string end = name.substr(name.size() - 5);
  for (char& c : end) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return end == ".json";
}

std::string MachineOf(const FleetRow& row) { return row.report ? MachineKey(row.report->machine) : std::string(); }

}  // namespace

const char* StateCode(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "needsPerson";
    case FleetState::Failed: return "failed";
    case FleetState::Unreadable: return "unreadable";
    case FleetState::Stale: return "stale";
    case FleetState::Pending: return "pending";
    case FleetState::Busy: return "busy";
    case FleetState::Clean: return "clean";
  }
  return "?";
}

const char* StateText(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "Precisa de uma pessoa";
    case FleetState::Failed: return "Falhou";
    case FleetState::Unreadable: return "Relat\xC3\xB3rio ileg\xC3\xADvel";
    case FleetState::Stale: return "Sem relat\xC3\xB3rio recente";
    case FleetState::Pending: return "Trabalho pendente";
    case FleetState::Busy: return "Ocupada (tentar de novo)";
    case FleetState::Clean: return "Limpa";
  }
  return "?";
}

FleetState StateOf(const MachineReport& report) {
  if (report.exitCode == kExitAnotherRun) return FleetState::Busy;
  if (report.mode == "plan") {
    if (report.exitCode == 0) return FleetState::Clean;
    if (report.exitCode == kExitPlanChanges) return FleetState::Pending;
    if (report.exitCode == kExitServerRemains) return FleetState::NeedsPerson;
    return FleetState::Failed;
  }
  if (report.exitCode != 0) return FleetState::Failed;
  // A run ends with 0 also when a server outlived it; only the report says so.
  return report.serverRemains.value_or(false) ? FleetState::NeedsPerson : FleetState::Clean;
}

std::vector<FleetRow> Summarize(const std::vector<ReportFile>& files, const FleetOptions& options) {
  std::vector<FleetRow> rows;
  std::map<std::string, size_t> byMachine;  // machine key -> index in rows
  for (const ReportFile& file : files) {
    FleetRow row;
    row.file = file.name;
    if (!file.bytes) {
      row.reason = file.error;
      rows.push_back(std::move(row));
      continue;
    }
    ReadResult read = ReadReport(*file.bytes);
    if (!read.report) {
      row.reason = read.reason;
      rows.push_back(std::move(row));
      continue;
    }
    row.report = std::move(read.report);
    row.reports = 1;
    const std::string key = MachineKey(row.report->machine);
    auto known = byMachine.find(key);
    if (known == byMachine.end()) {
      byMachine.emplace(key, rows.size());
      rows.push_back(std::move(row));
      continue;
    }
    FleetRow& kept = rows[known->second];
    row.reports = kept.reports + 1;
    // The newer report wins; of two written in the same second, the later
    // file name (files come in name order), so the result never depends on
    // the folder's listing order.
    if (row.report->endedSeconds >= kept.report->endedSeconds) {
      kept = std::move(row);
    } else {
      kept.reports = row.reports;
    }
  }
  const std::int64_t staleBefore = options.nowSeconds - std::int64_t{options.staleDays} * 86400;
  for (FleetRow& row : rows) {
    if (!row.report) continue;
    row.state = row.report->endedSeconds < staleBefore ? FleetState::Stale : StateOf(*row.report);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const FleetRow& a, const FleetRow& b) {
    return std::make_tuple(a.state, MachineOf(a), a.file) < std::make_tuple(b.state, MachineOf(b), b.file);
  });
  return rows;
}

std::vector<ReportFile> ReadReportFolder(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::filesystem::path>> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::u8string name8 = entry.path().filename().u8string();
    std::string name(name8.begin(), name8.end());
    std::error_code ignored;
    if (EndsWithJson(name) && !entry.is_directory(ignored)) names.emplace_back(std::move(name), entry.path());
  }
  std::sort(names.begin(), names.end());
  std::vector<ReportFile> files;
  for (const auto& [name, path] : names) {
    ReportFile file;
    file.name = name;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
      file.error = "n\xC3\xA3o p\xC3\xB4" "de ser lido";
    } else if (size > kLargestReport) {
      file.error = "grande demais para ser um relat\xC3\xB3rio";
    } else {
      std::ifstream in(path, std::ios::binary);
      std::string bytes(static_cast<size_t>(size), '\0');
      if (in && in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        file.bytes = std::move(bytes);
      } else {
        file.error = "n\xC3\xA3o p\xC3\xB4" "de ser lido";
      }
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace fleet
