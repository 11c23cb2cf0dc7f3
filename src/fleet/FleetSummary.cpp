#include "fleet/FleetSummary.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>

#include "support/ExitCodes.h"

namespace fleet {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Computer names are NetBIOS or DNS names; Windows compares them without
// regard to ASCII letter case.
int CompareMachines(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i])), y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::uint64_t MachineHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211u;
  return hash;
}

std::uint16_t Length(std::string_view text) {
  return static_cast<std::uint16_t>(std::min(text.size(), TextList::kLongest));
}

std::uint16_t ReadLength(const char* at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[1]) << 8));
}

// The text whose length is at `at`.
std::string_view TextAt(const char* at) { return {at + 2, ReadLength(at)}; }

// Past the text at `at`.
const char* SkipText(const char* at) { return at + 2 + ReadLength(at); }

// The list whose count is at `at`.
TextList ListAt(const char* at) { return TextList(at + 2, ReadLength(at)); }

// A report's block and a row's both start with two texts (machine and time;
// file and reason), then hold lists: where the first list's count is.
const char* FirstList(const char* block) { return SkipText(SkipText(block)); }

void WriteLength(char* at, std::size_t length) {
  at[0] = static_cast<char>(length & 0xFF);
  at[1] = static_cast<char>((length >> 8) & 0xFF);
}

// The last part of a listed path, in UTF-8. Where paths are bytes already
// it is taken as it stands: a share lists a hundred thousand of them.
template <typename Path>
std::string NameOf(const Path& path) {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    const std::string& whole = path.native();
    return whole.substr(whole.rfind('/') + 1);
  } else {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
  }
}

bool EndsWithJson(const std::string& name) {
  if (name.size() < 5) return false;
  std::string end = name.substr(name.size() - 5);
  for (char& c : end) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return end == ".json";
}

std::string_view MachineOf(const FleetRow& row) { return row.machine(); }

}  // namespace

const char* StateCode(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "needsPerson";
    case FleetState::RestartNeeded: return "restartNeeded";
    case FleetState::OtherMachine: return "otherMachine";
    case FleetState::FutureDated: return "futureDated";
    case FleetState::Failed: return "failed";
    case FleetState::Unreadable: return "unreadable";
    case FleetState::CouldNotLook: return "couldNotLook";
    case FleetState::NeverLooked: return "neverLooked";
    case FleetState::Stale: return "stale";
    case FleetState::Pending: return "pending";
    case FleetState::Busy: return "busy";
    case FleetState::Held: return "held";
    case FleetState::Clean: return "clean";
    case FleetState::NeverReported: return "neverReported";
  }
  return "?";
}

const char* StateText(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "Precisa de uma pessoa";
    case FleetState::RestartNeeded:
      return "Rein\xC3\xAD"
             "cio pendente";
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
    case FleetState::Held: return "Mantida";
    case FleetState::Clean: return "Limpa";
    case FleetState::NeverReported: return "Nunca reportou";
  }
  return "?";
}

int StateNumber(FleetState state) {
  for (int i = 0; i < kFleetStateCount; ++i) {
    if (kStatesAsNumbered[i] == state) return i;
  }
  return 0;
}

std::string_view TextList::Iterator::operator*() const { return TextAt(at_); }

TextList::Iterator& TextList::Iterator::operator++() {
  at_ = SkipText(at_);
  --left_;
  return *this;
}

std::vector<std::string> TextList::ToVector() const {
  std::vector<std::string> out;
  for (std::string_view text : *this) out.emplace_back(text);
  return out;
}

void TextList::AppendText(std::string& block, std::string_view text) {
  const std::uint16_t length = Length(text);
  char prefix[2];
  WriteLength(prefix, length);
  block.append(prefix, 2).append(text.substr(0, length));
}

void TextList::AppendCount(std::string& block, std::size_t count) {
  char length[2];
  WriteLength(length, std::min(count, kLongest));
  block.append(length, 2);
}

void TextList::Append(std::string& block, const std::vector<std::string>& texts) {
  AppendCount(block, texts.size());
  for (std::size_t i = 0; i < texts.size() && i < kLongest; ++i) AppendText(block, texts[i]);
}

const char* TextList::Skip(const char* at) {
  std::size_t count = ReadLength(at);
  at += 2;
  while (count-- > 0) at = SkipText(at);
  return at;
}

KeptReport::KeptReport(const MachineReport& report, std::string_view file)
    : endedSeconds_(report.endedSeconds),
      exitCode_(report.exitCode),
      databasesLeftOut_(static_cast<std::uint32_t>(std::min<std::size_t>(report.databasesLeftOut, UINT32_MAX))),
      schemaVersion_(static_cast<std::uint16_t>(report.schemaVersion)),
      state_(StateOf(report)),
      plan_(report.mode == "plan"),
      remainsListed_(report.remains.has_value()),
      searchIncomplete_(report.remainsSearch == "incomplete"),
      clockBehindBuild_(report.clockBehindBuild) {
  static const std::vector<std::string> kNone;
  thread_local std::string block;
  block.clear();
  TextList::AppendText(block, report.machine);
  TextList::AppendText(block, report.endedUtc);
  for (const std::vector<std::string>* list :
       {&report.removed, report.remains ? &*report.remains : &kNone, &report.leftovers, &report.searchFailures,
        &report.processesKept, &report.notEnded, &report.restartPending, &report.unfinishedRetire,
        &report.heldFolders}) {
    TextList::Append(block, *list);
  }
  TextList::AppendCount(block, report.toolVersion.empty() ? 0 : 1);
  if (!report.toolVersion.empty()) TextList::AppendText(block, report.toolVersion);
  texts_ = std::make_unique<char[]>(block.size());
  std::copy(block.begin(), block.end(), texts_.get());
  if (!report.databases.empty() || report.purges > 0) {
    rare_ = std::make_unique<const Rare>(
        Rare{report.databases, std::string(file), report.purgeFiles, report.purgeBytes, report.purges});
  }
}

std::string_view KeptReport::machine() const { return TextAt(texts_.get()); }

std::string_view KeptReport::endedUtc() const { return TextAt(SkipText(texts_.get())); }

TextList KeptReport::List(int which) const {
  const char* at = FirstList(texts_.get());
  for (int i = 0; i < which; ++i) at = TextList::Skip(at);
  return ListAt(at);
}

std::string_view KeptReport::toolVersion() const {
  const TextList version = List(9);
  return version.empty() ? std::string_view() : *version.begin();
}

std::string_view KeptReport::file() const { return rare_ ? std::string_view(rare_->file) : std::string_view(); }

std::optional<TextList> KeptReport::remains() const {
  if (!remainsListed_) return std::nullopt;
  return List(1);
}

const std::vector<DatabaseItem>& KeptReport::databases() const {
  static const std::vector<DatabaseItem> kNone;
  return rare_ ? rare_->databases : kNone;
}

FleetRow::FleetRow(std::string_view file, std::string_view reason, const std::optional<std::string>& owner) {
  TextList::AppendText(texts_, file);
  TextList::AppendText(texts_, reason);
  TextList::AppendCount(texts_, owner ? 1 : 0);
  if (owner) TextList::AppendText(texts_, *owner);
  TextList::AppendCount(texts_, 0);  // the notes
}

// A row's texts: empty file and reason, no owner, no notes.
constexpr char kNoTexts[8] = {};

const char* FleetRow::Texts() const { return texts_.empty() ? kNoTexts : texts_.data(); }

std::string_view FleetRow::file() const { return TextAt(Texts()); }

std::string_view FleetRow::machine() const {
  if (report) return report->machine();
  return state == FleetState::NeverReported ? file() : std::string_view();
}

std::string_view FleetRow::reason() const { return TextAt(SkipText(Texts())); }

std::optional<std::string_view> FleetRow::owner() const {
  const TextList owners = ListAt(FirstList(Texts()));
  if (owners.empty()) return std::nullopt;
  return *owners.begin();
}

TextList FleetRow::notes() const { return ListAt(TextList::Skip(FirstList(Texts()))); }

void FleetRow::AddNote(std::string_view note) {
  // A row whose texts were moved away starts again from none.
  if (texts_.empty()) texts_.assign(kNoTexts, sizeof kNoTexts);
  // The notes are the last list: their count's place is found before the
  // texts grow.
  const char* list = TextList::Skip(FirstList(texts_.data()));
  const auto offset = static_cast<std::size_t>(list - texts_.data());
  const std::size_t count = ReadLength(list);
  if (count >= TextList::kLongest) return;
  TextList::AppendText(texts_, note);
  WriteLength(&texts_[offset], count + 1);
}

namespace {
FleetState StateFromExitCode(const MachineReport& report);
}  // namespace

FleetState StateOf(const MachineReport& report) {
  // An unfinished retire is for a person to decide, whatever the exit code
  // says; so is a clock that kept a run from the retired folders, and a
  // folder left alone because its look for a hold failed (a folder the run
  // may not list stays so until someone mends it).
  if (!report.unfinishedRetire.empty() || (report.clockBehindBuild && report.clockLeftFolders) ||
      report.holdLookFailed) {
    return FleetState::NeedsPerson;
  }
  FleetState state = StateFromExitCode(report);
  // A server that lies in a held folder is kept on purpose: apart from the
  // machines that need a person.
  if (state == FleetState::NeedsPerson && report.serversOnlyHeld && report.notEnded.empty()) {
    state = FleetState::Held;
  }
  // A restart finishes what is pending; nothing else does, so it comes
  // before everything but a person.
  if (!report.restartPending.empty()) state = std::min(state, FleetState::RestartNeeded);
  return state;
}

namespace {
FleetState StateFromExitCode(const MachineReport& report) {
  if (report.exitCode == kExitAnotherRunInProgress) return FleetState::Busy;
  FleetState state;
  if (report.mode == "plan") {
    if (report.exitCode == 0) {
      state = FleetState::Clean;
    } else if (report.exitCode == kExitPlanChanges) {
      state = FleetState::Pending;
    } else if (report.exitCode == kExitPlanServerRemains) {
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
}  // namespace

std::optional<bool> OwnerIsMachine(const std::optional<std::string>& owner, std::string_view machine) {
  if (!owner || owner->size() < 2 || owner->back() != '$') return std::nullopt;
  const size_t slash = owner->rfind('\\');
  const std::string account = owner->substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string computer = account.substr(0, account.size() - 1);
  // The account holds the NetBIOS name; a report may give the DNS name.
  const std::string_view host = machine.substr(0, machine.find('.'));
  return !computer.empty() && CompareMachines(computer, host) == 0;
}

bool Summarizer::Outranks(const FleetRow& row, bool owned, std::uint32_t kept) const {
  // A plausible date before one ahead of the page, whoever wrote it; then
  // the machine's own file before any other; then the newer; of two written
  // in the same second, the later file name, so the result never depends on
  // the listing order.
  const auto rank = [&](const FleetRow& r, bool o) {
    return std::make_tuple(!Future(r.report->endedSeconds()), o, r.report->endedSeconds(), r.file());
  };
  return rank(row, owned) > rank(machines_[kept], owned_[kept]);
}

// A slot of the index: the machine's number plus one below, the low half of
// its name's hash above, so that most other names are told apart, and the
// index grown, without reading a name.
namespace {
std::uint64_t Slot(std::uint64_t hash, std::uint32_t number) { return (hash << 32) | (number + 1u); }
std::uint32_t NumberIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1u; }
}  // namespace

std::uint32_t Summarizer::Find(std::string_view machine, std::uint64_t hash) const {
  if (index_.empty()) return kNone;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = hash & mask; index_[at] != 0; at = (at + 1) & mask) {
    if ((index_[at] >> 32) != (hash & 0xFFFFFFFFu)) continue;
    const std::uint32_t number = NumberIn(index_[at]);
    if (CompareMachines(machines_[number].report->machine(), machine) == 0) return number;
  }
  return kNone;
}

void Summarizer::Index(std::uint64_t hash, std::uint32_t number) {
  // At most half full, so that a search ends soon at an empty slot.
  const auto place = [](std::vector<std::uint64_t>& index, std::uint64_t slot, std::uint64_t hash) {
    const std::size_t mask = index.size() - 1;
    std::size_t at = hash & mask;
    while (index[at] != 0) at = (at + 1) & mask;
    index[at] = slot;
  };
  if ((std::size_t{number} + 1) * 2 > index_.size()) {
    std::vector<std::uint64_t> larger(std::max<std::size_t>(64, index_.size() * 2), 0);
    for (std::uint64_t held : index_) {
      if (held != 0) place(larger, held, held >> 32);
    }
    index_.swap(larger);
  }
  place(index_, Slot(hash, number), hash);
}

void Summarizer::Expect(std::size_t reports) {
  machines_.reserve(reports);
  owned_.reserve(reports);
}

void Summarizer::Add(const ReportFile& file) {
  if (!file.bytes) {
    loose_.emplace_back(file.name, file.error, file.owner);
    return;
  }
  std::string refusal = reader_.Read(*file.bytes);
  if (!refusal.empty()) {
    loose_.emplace_back(file.name, refusal, file.owner);
    return;
  }
  FleetRow row(file.name, {}, file.owner);
  row.report = std::make_shared<const KeptReport>(reader_.report(), file.name);
  row.reports = 1;
  const std::string_view machine = row.report->machine();
  const std::optional<bool> owned = OwnerIsMachine(file.owner, machine);
  if (owned == false) {
    // Another computer wrote it: it says nothing about the machine it names.
    row.state = FleetState::OtherMachine;
    row.AddNote("gravado por " + *file.owner + ", n\xC3\xA3o pela m\xC3\xA1quina do relat\xC3\xB3rio");
    // With the share's permissions a computer replaces only its own files:
    // the machine this file is named for cannot write its report there
    // until someone removes it.
    row.AddNote("a m\xC3\xA1quina " + std::string(MachineOfFile(file.name)) +
                " n\xC3\xA3o pode substituir este arquivo: um administrador o apaga para que ela grave o seu");
    loose_.push_back(std::move(row));
    return;
  }
  const std::uint64_t hash = MachineHash(machine);
  std::uint32_t kept = Find(machine, hash);
  const std::int64_t ended = row.report->endedSeconds();
  const auto noteAhead = [&](std::uint32_t number) {
    auto known = ahead_.find(number);
    if (known != ahead_.end() && ended <= known->second.seconds) return;
    ahead_[number] = Ahead{ended, std::string(row.report->endedUtc()), file.name};
  };
  if (kept == kNone) {
    kept = static_cast<std::uint32_t>(machines_.size());
    Index(hash, kept);
    if (Future(ended)) noteAhead(kept);
    machines_.push_back(std::move(row));
    owned_.push_back(owned.value_or(false));
    runOwned_.push_back(owned.value_or(false));
    return;
  }
  if (Future(ended)) noteAhead(kept);
  FleetRow& held = machines_[kept];
  const int reports = held.reports + 1;
  // Of the machine's runs, the one that counts among them is ranked as the
  // reports are: it alone says what a run deleted, whatever preview came
  // after it.
  const auto known = runs_.find(kept);
  std::shared_ptr<const KeptReport> run = !held.report->plan()   ? held.report
                                          : known != runs_.end() ? known->second
                                                                 : nullptr;
  bool runOwned = !held.report->plan() ? owned_[kept] : runOwned_[kept];
  if (!row.report->plan()) {
    const auto rank = [&](const KeptReport& r, bool o) {
      return std::make_tuple(!Future(r.endedSeconds()), o, r.endedSeconds());
    };
    if (!run || rank(*row.report, owned.value_or(false)) >= rank(*run, runOwned)) {
      run = row.report;
      runOwned = owned.value_or(false);
    }
  }
  if (Outranks(row, owned.value_or(false), kept)) {
    held = std::move(row);
    owned_[kept] = owned.value_or(false);
  }
  held.reports = reports;
  runOwned_[kept] = runOwned;
  if (run && run != held.report) {
    runs_[kept] = std::move(run);
  } else if (known != runs_.end()) {
    runs_.erase(known);
  }
}

std::vector<FleetRow> Summarizer::Rows() {
  std::vector<FleetRow> rows = std::move(machines_);
  machines_.clear();
  std::vector<std::uint64_t>().swap(index_);
  const std::int64_t staleBefore = options_.nowSeconds - std::int64_t{options_.staleDays} * 86400;
  for (std::uint32_t number = 0; number < rows.size(); ++number) {
    FleetRow& row = rows[number];
    row.state = row.report->state();
    // What a run deleted or would purge, where a preview counts for the rest.
    if (const auto run = runs_.find(number); run != runs_.end()) {
      if (!run->second->databases().empty() || run->second->purges() > 0) row.SetRunReport(std::move(run->second));
    }
    // Age never hides a worse state: an old report that needs a person
    // still does.
    if (row.report->endedSeconds() < staleBefore) row.state = std::min(row.state, FleetState::Stale);
    if (const auto ahead = ahead_.find(number); ahead != ahead_.end()) {
      // A clock ahead: its report never outranks a plausible one and never
      // goes stale, so the machine is shown for someone to set its clock.
      row.state = std::min(row.state, FleetState::FutureDated);
      row.AddNote("relat\xC3\xB3rio com data no futuro: " + ahead->second.endedUtc + " (" + ahead->second.file + ")");
    }
    if (row.owner() && !owned_[number]) row.AddNote("dono do arquivo: " + std::string(*row.owner()));
    if (row.report->clockBehindBuild()) {
      row.AddNote(
          "o rel\xC3\xB3gio da m\xC3\xA1quina est\xC3\xA1 antes da data da vers\xC3\xA3o: acerte o "
          "rel\xC3\xB3gio (at\xC3\xA9 l\xC3\xA1 nenhuma pasta _RT_ \xC3\xA9 tocada e nada \xC3\xA9 exclu\xC3\xAD"
          "do)");
    }
    if (row.report->databasesLeftOut() > 0) {
      row.AddNote("e mais " + std::to_string(row.report->databasesLeftOut()) +
                  " banco(s) de dados fora da lista (limite por m\xC3\xA1quina ou item "
                  "n\xC3\xA3o reconhecido)");
    }
  }
  ahead_.clear();
  std::vector<bool>().swap(owned_);
  std::vector<bool>().swap(runOwned_);
  runs_.clear();
  // Then the files that are no report and the reports in another's name,
  // whose states no machine's row takes.
  rows.reserve(rows.size() + loose_.size());
  for (FleetRow& row : loose_) rows.push_back(std::move(row));
  std::vector<FleetRow>().swap(loose_);

  // By state first, counted into place; then within a state by machine and
  // file. Machines come in the order their files were read, which is name
  // order nearly always, so a state's rows are often in order already.
  std::array<std::size_t, kFleetStateCount + 1> start{};
  for (const FleetRow& row : rows) ++start[static_cast<std::size_t>(row.state) + 1];
  for (int i = 0; i < kFleetStateCount; ++i) start[i + 1] += start[i];
  std::vector<std::size_t> order(rows.size());
  {
    std::array<std::size_t, kFleetStateCount + 1> next = start;
    for (std::size_t i = 0; i < rows.size(); ++i) order[next[static_cast<std::size_t>(rows[i].state)]++] = i;
  }
  const auto before = [&](std::size_t a, std::size_t b) {
    if (const int machine = CompareMachines(MachineOf(rows[a]), MachineOf(rows[b]))) return machine < 0;
    if (const int file = rows[a].file().compare(rows[b].file())) return file < 0;
    return a < b;  // as gathered
  };
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(start[i]);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(start[i + 1]);
    if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
  }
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
                             const std::function<void(const ReportFile&)>& each,
                             const std::function<void(std::size_t)>& listed) {
  // Names only, not whole paths: a share holds one per machine.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = NameOf(entry.path());
    std::error_code ignored;
    if (EndsWithJson(name) && !entry.is_directory(ignored)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  if (listed) listed(names.size());
  for (std::string& name : names) {
    // One file's bytes at a time: they are gone before the next is read.
    ReportFile file;
    file.name = std::move(name);
    share.ReadIn(folder, kLargestReport, file);
    each(file);
  }
  return names.size();
}

}  // namespace fleet
