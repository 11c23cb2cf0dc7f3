#include "fleet/FleetReport.h"

#include <algorithm>
#include <chrono>

namespace fleet {

namespace {

using Value = JsonTree::Value;

// A text cut to a length the page can show, never inside a UTF-8 sequence.
std::string Bounded(std::string text) {
  if (text.size() <= kLongestText) return text;
  std::size_t end = kLongestText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "\xE2\x80\xA6";
}

void Keep(std::vector<std::string>& list, std::string item, std::size_t& dropped) {
  if (list.size() < kMostItems) {
    list.push_back(Bounded(std::move(item)));
  } else {
    ++dropped;
  }
}

void SayDropped(std::vector<std::string>& list, std::size_t dropped) {
  if (dropped > 0) list.push_back("e mais " + std::to_string(dropped));
}

}  // namespace

// fbsweep writes UTF-8 without a byte-order mark. Windows PowerShell's ">"
// stores what it captured as UTF-16 with a mark, and some editors add a
// mark to UTF-8: all are read as the same text.
std::optional<std::string_view> AsUtf8(std::string_view bytes, std::string& out) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if (!little && bytes.substr(0, 2) != "\xFE\xFF") return bytes;
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t at) -> char16_t {
    const auto lo = static_cast<unsigned char>(bytes[at + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[at + (little ? 1 : 0)]);
    return static_cast<char16_t>(lo | (hi << 8));
  };
  for (size_t at = 2; at < bytes.size(); at += 2) {
    const char16_t u = unit(at);
    if (u >= 0xD800 && u < 0xDC00 && at + 3 < bytes.size()) {
      const char16_t next = unit(at + 2);
      if (next >= 0xDC00 && next < 0xE000) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (next - 0xDC00));
        at += 2;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? char32_t{0xFFFD} : char32_t{u});
  }
  return std::string_view(out);
}

namespace {

// `prefix` and the member's text where it is a string, made in one
// allocation.
std::string Prefixed(std::string_view prefix, Value object, std::string_view name) {
  const Value value = object.Member(name);
  std::string text;
  text.reserve(prefix.size() + value.RawLength());
  text += prefix;
  value.AppendTo(text);
  return text;
}

// The member's text where it is a string; empty otherwise.
std::string Text(Value object, std::string_view name) { return Prefixed({}, object, name); }

bool True(Value object, std::string_view name) { return object.Member(name).IsTrue(); }

std::string Count(Value object, std::string_view name) {
  const auto value = object.Member(name).Integer();
  return value ? std::to_string(*value) : "?";
}

// A purge's files and bytes, added to the machine's total. A preview's
// purge is one a run would make; a run's, one it made (or tried).
void CountPurge(Value action, MachineReport& report) {
  ++report.purges;
  const auto files = action.Member("files").Integer();
  const auto bytes = action.Member("bytes").Integer();
  if (!files || !bytes || *files < 0 || *bytes < 0) return;
  // Sums that would pass 64 bits stay at the most: no report holds them.
  const auto add = [](std::int64_t total, std::int64_t more) {
    total = std::max<std::int64_t>(total, 0);
    return more > INT64_MAX - total ? INT64_MAX : total + more;
  };
  report.purgeFiles = add(report.purgeFiles, *files);
  report.purgeBytes = add(report.purgeBytes, *bytes);
}

void ReadRemoved(Value document, MachineReport& report) {
  std::size_t dropped = 0;
  for (const Value candidate : document.Member("candidates")) {
    const Value actions = candidate.Member("actions");
    if (!actions.IsArray()) continue;
    for (const Value action : actions) {
      if (!action.IsObject()) continue;
      const Value type = action.Member("type");
      if (type.Is("uninstaller") && True(action, "started")) {
        Keep(report.removed, "desinstalador " + Text(action, "path"), dropped);
      } else if (type.Is("filesDeleted") && Count(action, "count") != "0") {
        Keep(report.removed,
             Count(action, "count") + " arquivo(s) " + Text(action, "mask") + " em " + Text(action, "folder"), dropped);
      } else if (type.Is("folderRetired") && True(action, "renamed")) {
        Keep(report.removed, "pasta renomeada para " + Text(action, "newName"), dropped);
      } else if (type.Is("purge") && True(action, "deleted")) {
        Keep(report.removed,
             "pasta exclu\xC3\xAD"
             "da " +
                 Text(candidate, "path"),
             dropped);
      }
      if (type.Is("purge")) CountPurge(action, report);
    }
  }
  std::size_t notEndedDropped = 0;
  if (const Value ended = document.Member("processesEnded"); ended.IsArray()) {
    for (const Value process : ended) {
      if (!process.IsObject()) continue;
      const std::string text = "processo " + Text(process, "image") + " (PID " + Count(process, "pid") + ")";
      // A preview lists what it would end; a run, what it tried to. Before
      // processes said whether they ended, a listed one had.
      const Value done = process.Member("ended");
      const bool endedIt = !done || done.IsTrue();
      if (report.mode == "plan" ? endedIt || True(process, "planned") : endedIt) {
        Keep(report.removed, text, dropped);
      } else {
        Keep(report.notEnded, text, notEndedDropped);
      }
    }
  }
  SayDropped(report.removed, dropped);
  SayDropped(report.notEnded, notEndedDropped);
}

std::string RemainText(Value item) {
  const std::string kind = Text(item, "kind");
  if (kind == "service") {
    return "servi\xC3\xA7o " + Text(item, "name") + " (" + Text(item, "displayName") + "), " + Text(item, "state");
  }
  if (kind == "uninstallEntry") {
    return "entrada de desinstala\xC3\xA7\xC3\xA3o " + Text(item, "displayName") + " " + Text(item, "version") + " (" +
           Text(item, "registryView") + " bits)";
  }
  if (kind == "instance") {
    return "inst\xC3\xA2ncia " + Text(item, "name") + ": " + Text(item, "folder") +
           (True(item, "folderExists") ? "" : " (pasta ausente)");
  }
  if (kind == "serverProgram") return Prefixed("programa do servidor ", item, "path");
  if (kind == "clientLibrary") return Prefixed("biblioteca cliente ", item, "path");
  if (kind == "startupEntry")
    return "entrada de in\xC3\xAD"
           "cio " +
           Text(item, "name") + ": " + Text(item, "path");
  if (kind == "runningServer") return "servidor em execu\xC3\xA7\xC3\xA3o " + Text(item, "path");
  if (kind == "untrustedProgram") {
    return "programa recusado " + Text(item, "path") + " (" + Text(item, "reason") + ")";
  }
  if (kind == "liveOldFolder") return "pasta _OLD em uso " + Text(item, "path") + " (" + Text(item, "evidence") + ")";
  if (kind == "lookFailedOldFolder") {
    std::string parts;
    for (const Value part : item.Member("failedParts")) {
      if (!parts.empty()) parts += ", ";
      part.AppendTo(parts);
      if (parts.size() > kLongestText) break;
    }
    return "pasta _OLD mantida porque a busca falhou " + Text(item, "path") + " (" + parts + ")";
  }
  if (kind == "holdLookFailed") {
    return "pasta n\xC3\xA3o alterada porque a busca por fbsweep.hold falhou " + Text(item, "path") +
           " (n\xC3\xA3o p\xC3\xB4"
           "de olhar " +
           Text(item, "place") + ")";
  }
  if (kind == "ignoredHold") {
    return "fbsweep.hold ignorado " + Text(item, "holdFile") + " (dono " + Text(item, "owner") + ")";
  }
  if (kind == "clockLeftFolder") {
    return "pasta deixada (rel\xC3\xB3gio antes da data da vers\xC3\xA3o) " + Text(item, "path");
  }
  return kind.empty() ? "?" : kind;  // a kind added later: at least its name
}

std::optional<DatabaseState> StateNamed(Value name) {
  for (const DatabaseState state :
       {DatabaseState::Kept, DatabaseState::WouldBeDeleted, DatabaseState::Deleted, DatabaseState::NotDeleted}) {
    if (name.Is(DatabaseStateCode(state))) return state;
  }
  return std::nullopt;
}

// The databases a report lists. An item this reader does not understand
// (a state added later, no path) is left out and counted, never guessed at:
// a deletion that failed must not read as done.
void ReadDatabases(Value list, MachineReport& report) {
  std::size_t bytes = 0;
  std::string scratch;
  for (const Value item : list) {
    const std::string_view path = item.Member("path").Text(scratch);
    const std::optional<DatabaseState> known = StateNamed(item.Member("state"));
    if (path.empty() || path.size() > kLongestPath || !known || report.databases.size() == kMostDatabases ||
        bytes + path.size() > kDatabaseBytes) {
      ++report.databasesLeftOut;
      continue;
    }
    DatabaseItem database;
    database.path = path;
    bytes += database.path.size();
    database.state = *known;
    database.backup = item.Member("kind").Is("backup");
    const std::string_view folder = item.Member("folder").Text(scratch);
    if (folder.size() < database.path.size() && database.path.compare(0, folder.size(), folder) == 0) {
      database.folderLength = static_cast<std::uint32_t>(folder.size());
    }
    if (const auto size = item.Member("size").Integer()) database.size = std::max<std::int64_t>(-1, *size);
    if (const auto written = ParseUtc(item.Member("lastWriteUtc").Text(scratch))) database.lastWriteSeconds = *written;
    if (const auto day = ParseDay(item.Member("deleteFrom").Text(scratch))) database.deleteFromDay = *day;
    report.databases.push_back(std::move(database));
  }
}

// The fields every report has, checked in the order their refusals are
// reported. Returns why the report is refused, or nothing.
std::string ReadHeaderFields(Value document, MachineReport& report) {
  const auto version = document.Member("schemaVersion").Integer();
  if (!version || *version < 1 || *version > 1000) {
    return "n\xC3\xA3o \xC3\xA9 um relat\xC3\xB3rio do fbsweep (schemaVersion)";
  }
  report.schemaVersion = static_cast<int>(*version);
  report.mode = Text(document, "mode");
  if (report.mode != "plan" && report.mode != "run") return "campo mode ausente ou inv\xC3\xA1lido";
  report.machine = Text(document, "machine");
  if (report.machine.empty()) return "campo machine ausente ou vazio";
  if (report.machine.size() > kLongestMachineName) return "campo machine longo demais";
  report.endedUtc = Text(document, "endedUtc");
  const auto ended = ParseUtc(report.endedUtc);
  if (!ended) return "campo endedUtc ausente ou inv\xC3\xA1lido";
  report.endedSeconds = *ended;
  const auto exitCode = document.Member("exitCode").Integer();
  if (!exitCode) return "campo exitCode ausente ou inv\xC3\xA1lido";
  report.exitCode = *exitCode;
  const Value changed = document.Member("changed");
  if (!changed.IsBool()) return "campo changed ausente ou inv\xC3\xA1lido";
  report.changed = changed.IsTrue();
  if (!document.Member("candidates").IsArray()) return "campo candidates ausente ou inv\xC3\xA1lido";
  return {};
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `path` is `folder` or lies beneath it, letter case aside, as
// Windows compares paths.
bool Within(std::string_view path, std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  if (folder.empty() || path.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (LowerAscii(path[i]) != LowerAscii(folder[i])) return false;
  }
  return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

// Where a server item lies: its program, else its path or folder, else
// its service's command line without the quotes.
std::string_view ServerPlace(Value item, std::string& scratch) {
  for (const char* name : {"serverProgram", "path", "folder", "installLocation"}) {
    const std::string_view place = item.Member(name).Text(scratch);
    if (!place.empty()) return place;
  }
  std::string_view command = item.Member("binaryPath").Text(scratch);
  if (!command.empty() && command.front() == '"') {
    command.remove_prefix(1);
    command = command.substr(0, command.find('"'));
  }
  return command;
}

// The remains list, told into servers and leftovers, with the kinds that
// have a line of their own apart.
void ReadRemainItems(Value list, MachineReport& report) {
  report.remains.emplace();
  std::size_t serversDropped = 0, leftoversDropped = 0, retiresDropped = 0, heldDropped = 0;
  // The held folders first: a server is told held by where it lies.
  std::vector<std::string> held;
  for (const Value item : list) {
    if (item.IsObject() && item.Member("kind").Is("heldFolder")) {
      if (held.size() < kMostItems) held.push_back(Text(item, "path"));
      Keep(report.heldFolders,
           Text(item, "path") + " (" + Text(item, "holdFile") + ", dono " + Text(item, "owner") + ")", heldDropped);
    }
  }
  bool serverOutsideHold = false;
  std::string scratch;
  for (const Value item : list) {
    if (!item.IsObject()) continue;
    const Value kind = item.Member("kind");
    if (kind.Is("heldFolder")) continue;
    if (kind.Is("unfinishedRetire")) {
      // A person decides it, whatever else the report says: its own line.
      Keep(report.unfinishedRetire, Text(item, "folder"), retiresDropped);
      continue;
    }
    if (kind.Is("clockLeftFolder")) report.clockLeftFolders = true;
    if (kind.Is("holdLookFailed")) report.holdLookFailed = true;
    // An item that does not say is counted as a server, as it was before
    // reports told servers from leftovers.
    const Value server = item.Member("server");
    if (server.kind() == JsonTree::Kind::False) {
      Keep(report.leftovers, RemainText(item), leftoversDropped);
    } else {
      const std::string_view place = ServerPlace(item, scratch);
      const bool inHold =
          std::any_of(held.begin(), held.end(), [&](const std::string& folder) { return Within(place, folder); });
      serverOutsideHold = serverOutsideHold || !inHold;
      report.serverItem = report.serverItem || (server.IsBool() && !inHold);
      Keep(*report.remains, RemainText(item) + (inHold ? " (pasta mantida)" : ""), serversDropped);
    }
  }
  report.serversOnlyHeld = !held.empty() && !serverOutsideHold;
  SayDropped(*report.remains, serversDropped);
  SayDropped(report.leftovers, leftoversDropped);
  SayDropped(report.unfinishedRetire, retiresDropped);
  SayDropped(report.heldFolders, heldDropped);
}

// Windows' pending file operations on what the run looked at: a restart
// finishes them.
void ReadRestartPending(Value document, MachineReport& report) {
  const Value pending = document.Member("restartPending");
  if (!pending.IsArray()) return;
  std::size_t dropped = 0;
  for (const Value item : pending) {
    if (!item.IsObject()) continue;
    if (item.Member("operation").Is("rename") && item.Member("newPath").IsString()) {
      Keep(report.restartPending, "renomear " + Text(item, "path") + " para " + Text(item, "newPath"), dropped);
    } else {
      Keep(report.restartPending, Prefixed("excluir ", item, "path"), dropped);
    }
  }
  SayDropped(report.restartPending, dropped);
}

// What the search for remains found, for reports that searched. Returns why
// the report is refused, or nothing.
std::string ReadRemainsFields(Value document, MachineReport& report) {
  if (const Value remains = document.Member("serverRemains")) {
    if (!remains.IsBool()) return "campo serverRemains inv\xC3\xA1lido";
    report.serverRemains = remains.IsTrue();
  }
  if (const Value remains = document.Member("remains")) {
    if (!remains.IsArray()) return "campo remains inv\xC3\xA1lido";
    ReadRemainItems(remains, report);
  }
  if (const Value search = document.Member("remainsSearch")) {
    if (!search.IsString()) return "campo remainsSearch inv\xC3\xA1lido";
    std::string text;
    search.AppendTo(text);
    report.remainsSearch = Bounded(std::move(text));
  }
  return {};
}

void ReadSearchFailures(Value document, MachineReport& report) {
  const Value failures = document.Member("remainsFailures");
  if (!failures.IsArray()) return;
  std::size_t dropped = 0;
  for (const Value failure : failures) {
    if (!failure.IsObject()) continue;
    const std::string code = Count(failure, "windowsError");
    Keep(report.searchFailures,
         Text(failure, "part") + (code == "?" ? "" : " (erro " + code + ")") + ": " + Text(failure, "message"),
         dropped);
  }
  SayDropped(report.searchFailures, dropped);
}

void ReadProcessesKept(Value document, MachineReport& report) {
  const Value kept = document.Member("processesKept");
  if (!kept.IsArray()) return;
  std::size_t dropped = 0;
  for (const Value process : kept) {
    if (!process.IsObject()) continue;
    Keep(report.processesKept,
         "processo " + Text(process, "image") + " (PID " + Count(process, "pid") + ") " + Text(process, "path"),
         dropped);
  }
  SayDropped(report.processesKept, dropped);
}

}  // namespace

const char* DatabaseStateCode(DatabaseState state) {
  switch (state) {
    case DatabaseState::Kept: return "kept";
    case DatabaseState::WouldBeDeleted: return "wouldBeDeleted";
    case DatabaseState::Deleted: return "deleted";
    case DatabaseState::NotDeleted: return "notDeleted";
  }
  return "?";
}

std::optional<std::int32_t> ParseDay(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (t[i] - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year{parts[0]},
                                         std::chrono::month{static_cast<unsigned>(parts[1])},
                                         std::chrono::day{static_cast<unsigned>(parts[2])}};
  if (!date.ok()) return std::nullopt;
  return static_cast<std::int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
}

std::optional<std::int64_t> ParseUtc(std::string_view t) {
  // 2026-12-15T08:15:41Z, with optional fractions of a second.
  auto digits = [&](size_t at, size_t count) -> int {
    if (at + count > t.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t.back() != 'Z') {
    return std::nullopt;
  }
  // One to nine digits of a fraction, which is not kept: the length is
  // checked before any digit is read, so that no count of digits can
  // overflow what reads them.
  if (t.size() > 20) {
    if (t[19] != '.' || t.size() == 21 || t.size() > 30) return std::nullopt;
    if (t.substr(20, t.size() - 21).find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
  return static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string ReportReader::Read(std::string_view bytes) {
  report_ = MachineReport{};
  converted_.clear();
  if (bytes.empty()) return "arquivo vazio";
  const std::optional<std::string_view> text = AsUtf8(bytes, converted_);
  if (!text) return "texto UTF-16 cortado ao meio";
  std::string refusal = tree_.Parse(*text, kDeepestNesting, kMostValues);
  if (!refusal.empty()) return refusal;
  const Value document = tree_.Root();
  if (!document.IsObject()) return "n\xC3\xA3o \xC3\xA9 um relat\xC3\xB3rio do fbsweep";
  refusal = ReadHeaderFields(document, report_);
  if (refusal.empty()) refusal = ReadRemainsFields(document, report_);
  if (refusal.empty()) {
    ReadSearchFailures(document, report_);
    ReadProcessesKept(document, report_);
    ReadRestartPending(document, report_);
    report_.toolVersion = Bounded(Text(document, "toolVersion"));
    report_.clockBehindBuild = True(document, "clockBehindBuild");
    if (const Value databases = document.Member("databases")) {
      if (!databases.IsArray()) {
        refusal = "campo databases inv\xC3\xA1lido";
      } else {
        ReadDatabases(databases, report_);
      }
    }
  }
  if (refusal.empty()) ReadRemoved(document, report_);
  // One file must not show one machine (or one state) to the page and
  // another to a different tool that takes the first of a repeated name.
  if (refusal.empty() && !tree_.RepeatedMember().empty()) {
    refusal = "campo " + tree_.RepeatedMember().substr(0, 40) + " repetido";
  }
  return refusal;
}

ReadResult ReadReport(std::string_view bytes) {
  ReportReader reader;
  std::string refusal = reader.Read(bytes);
  if (!refusal.empty()) return ReadResult{std::nullopt, std::move(refusal)};
  return ReadResult{reader.report(), {}};
}

}  // namespace fleet
