#include "fleet/FleetSummary.h"

#include <algorithm>
#include <tuple>

namespace fleet {

namespace {

constexpr std::int64_t kExitPlanChanges = 3;
constexpr std::int64_t kExitServerRemains = 4;
constexpr std::int64_t kExitAnotherRun = 1618;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Computer names are NetBIOS or DNS names; Windows compares them without
// regard to ASCII letter case.
std::string MachineKey(const std::string& name) { return Upper(name); }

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
    case FleetState::OtherMachine: return "otherMachine";
    case FleetState::FutureDated: return "futureDated";
    case FleetState::Failed: return "failed";
    case FleetState::Unreadable: return "unreadable";
    case FleetState::CouldNotLook: return "couldNotLook";
    case FleetState::NeverLooked: return "neverLooked";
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
    case FleetState::OtherMachine: return "Em nome de outra m\xC3\xA1quina";
    case FleetState::FutureDated: return "Data no futuro";
    case FleetState::Failed: return "Falhou";
    case FleetState::Unreadable: return "Relat\xC3\xB3rio ileg\xC3\xADvel";
    case FleetState::CouldNotLook:
      return "N\xC3\xA3o p\xC3\xB4"
             "de verificar";
    case FleetState::NeverLooked: return "Nunca verificou";
    case FleetState::Stale: return "Sem relat\xC3\xB3rio recente";
    case FleetState::Pending: return "Trabalho pendente";
    case FleetState::Busy: return "Ocupada (tentar de novo)";
    case FleetState::Clean: return "Limpa";
  }
  return "?";
}

FleetState StateOf(const MachineReport& report) {
  if (report.exitCode == kExitAnotherRun) return FleetState::Busy;
  FleetState state;
  if (report.mode == "plan") {
    if (report.exitCode == 0) {
      state = FleetState::Clean;
    } else if (report.exitCode == kExitPlanChanges) {
      state = FleetState::Pending;
    } else if (report.exitCode == kExitServerRemains) {
      return FleetState::NeedsPerson;
    } else {
      return FleetState::Failed;
    }
  } else {
    if (report.exitCode != 0) return FleetState::Failed;
    // A run ends with 0 also when a server outlived it; only the report says so.
    state = report.serverRemains.value_or(false) ? FleetState::NeedsPerson : FleetState::Clean;
  }
  // A server named outright (one the run refused to start a tool for, one
  // still running) needs a person even where the exit code read clean or
  // pending; a run or preview that failed stays failed.
  if (report.serverItem) return FleetState::NeedsPerson;
  if (state != FleetState::Clean) return state;
  // Clean only where the machine was searched to the end.
  if (report.remainsSearch == "incomplete") return FleetState::CouldNotLook;
  if (!report.remains || report.remainsSearch == "notRun") return FleetState::NeverLooked;
  return state;
}

std::optional<bool> OwnerIsMachine(const std::optional<std::string>& owner, const std::string& machine) {
  if (!owner || owner->size() < 2 || owner->back() != '$') return std::nullopt;
  const size_t slash = owner->rfind('\\');
  const std::string account = owner->substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string computer = account.substr(0, account.size() - 1);
  // The account holds the NetBIOS name; a report may give the DNS name.
  const std::string host = machine.substr(0, machine.find('.'));
  return !computer.empty() && MachineKey(computer) == MachineKey(host);
}

bool Summarizer::Outranks(const FleetRow& row, bool owned, const Machine& kept) const {
  // A plausible date before one ahead of the page, whoever wrote it; then
  // the machine's own file before any other; then the newer; of two written
  // in the same second, the later file name, so the result never depends on
  // the listing order.
  const auto rank = [&](const FleetRow& r, bool o) {
    return std::make_tuple(!Future(*r.report), o, r.report->endedSeconds, r.file);
  };
  return rank(row, owned) > rank(kept.row, kept.owned);
}

void Summarizer::Add(const ReportFile& file) {
  FleetRow row;
  row.file = file.name;
  row.owner = file.owner;
  if (!file.bytes) {
    row.reason = file.error;
    loose_.push_back(std::move(row));
    return;
  }
  ReadResult read = ReadReport(*file.bytes);
  if (!read.report) {
    row.reason = read.reason;
    loose_.push_back(std::move(row));
    return;
  }
  row.report = std::make_shared<const MachineReport>(std::move(*read.report));
  row.reports = 1;
  const std::optional<bool> owned = OwnerIsMachine(file.owner, row.report->machine);
  if (owned == false) {
    // Another computer wrote it: it says nothing about the machine it names.
    row.state = FleetState::OtherMachine;
    row.notes.push_back("gravado por " + *file.owner + ", n\xC3\xA3o pela m\xC3\xA1quina do relat\xC3\xB3rio");
    loose_.push_back(std::move(row));
    return;
  }
  const std::string key = MachineKey(row.report->machine);
  auto known = machines_.find(key);
  if (known == machines_.end()) known = machines_.emplace(key, Machine{}).first;
  Machine& kept = known->second;
  if (Future(*row.report) && (!kept.ahead || row.report->endedSeconds > kept.ahead->seconds)) {
    kept.ahead = std::make_unique<Ahead>(Ahead{row.report->endedSeconds, row.report->endedUtc, row.file});
  }
  if (!kept.row.report) {
    kept.owned = owned.value_or(false);
    kept.row = std::move(row);
    return;
  }
  const int reports = kept.row.reports + 1;
  if (Outranks(row, owned.value_or(false), kept)) {
    kept.row = std::move(row);
    kept.owned = owned.value_or(false);
  }
  kept.row.reports = reports;
}

std::vector<FleetRow> Summarizer::Rows() {
  std::vector<FleetRow> rows = std::move(loose_);
  loose_.clear();
  rows.reserve(rows.size() + machines_.size());
  const std::int64_t staleBefore = options_.nowSeconds - std::int64_t{options_.staleDays} * 86400;
  // Each machine leaves the map as its row is made, so the two never
  // both hold the whole fleet.
  for (auto it = machines_.begin(); it != machines_.end(); it = machines_.erase(it)) {
    Machine& machine = it->second;
    FleetRow row = std::move(machine.row);
    row.state = StateOf(*row.report);
    // Age never hides a worse state: an old report that needs a person
    // still does.
    if (row.report->endedSeconds < staleBefore) row.state = std::min(row.state, FleetState::Stale);
    if (machine.ahead) {
      // A clock ahead: its report never outranks a plausible one and never
      // goes stale, so the machine is shown for someone to set its clock.
      row.state = std::min(row.state, FleetState::FutureDated);
      row.notes.push_back("relat\xC3\xB3rio com data no futuro: " + machine.ahead->endedUtc + " (" +
                          machine.ahead->file + ")");
    }
    if (row.owner && !machine.owned) row.notes.push_back("dono do arquivo: " + *row.owner);
    if (row.report->databasesLeftOut > 0) {
      row.notes.push_back("e mais " + std::to_string(row.report->databasesLeftOut) +
                          " banco(s) de dados fora da lista (limite por m\xC3\xA1quina ou item "
                          "n\xC3\xA3o reconhecido)");
    }
    rows.push_back(std::move(row));
  }
  // Each row's key once, not once per comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(MachineOf(rows[i]), i);
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(rows[a].state, keys[a].first, rows[a].file, a) <
           std::tie(rows[b].state, keys[b].first, rows[b].file, b);
  });
  // Put in that order in place, one cycle of the permutation at a time.
  constexpr size_t kDone = static_cast<size_t>(-1);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == kDone) continue;
    FleetRow first = std::move(rows[i]);
    size_t at = i;
    for (;;) {
      const size_t from = order[at];
      order[at] = kDone;
      if (from == i) {
        rows[at] = std::move(first);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
  return rows;
}

std::vector<FleetRow> Summarize(const std::vector<ReportFile>& files, const FleetOptions& options) {
  Summarizer summary(options);
  for (const ReportFile& file : files) summary.Add(file);
  return summary.Rows();
}

std::size_t ReadReportFolder(const std::filesystem::path& folder, ShareAccess& share,
                             const std::function<void(const ReportFile&)>& each) {
  // Names only, not whole paths: a share holds one per machine.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::u8string name8 = entry.path().filename().u8string();
    std::string name(name8.begin(), name8.end());
    std::error_code ignored;
    if (EndsWithJson(name) && !entry.is_directory(ignored)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    // One file's bytes at a time: they are gone before the next is read.
    ReportFile file;
    file.name = std::move(name);
    share.Read(folder / std::u8string(file.name.begin(), file.name.end()), kLargestReport, file);
    each(file);
  }
  return names.size();
}

}  // namespace fleet
