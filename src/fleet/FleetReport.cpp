#include "fleet/FleetReport.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace fleet {

namespace {

using nlohmann::json;

// Walks the bytes once, building nothing, and says why the text is refused
// when it holds more values or deeper nesting than the bounds allow, so that
// a file of a million empty objects or a thousand nested arrays costs no
// more memory than its own bytes. It counts structure only: values are at
// most the containers plus the commas plus one, which is what a report of
// any size stays far below. Whether the text is JSON at all is the parser's
// to say.
std::string BoundsRefusal(std::string_view text) {
  std::size_t values = 1;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the string's end, over its escapes.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        break;
      case '{':
      case '[':
        if (++depth > kDeepestNesting) {
          return "aninhamento profundo demais (mais de " + std::to_string(kDeepestNesting) + " n\xC3\xADveis)";
        }
        [[fallthrough]];
      case ',':
        if (++values > kMostValues) {
          return "valores demais para ser um relat\xC3\xB3rio (mais de " + std::to_string(kMostValues) + ")";
        }
        break;
      case '}':
      case ']': --depth; break;
      default: break;
    }
  }
  return {};
}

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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// fbsweep writes UTF-8 without a byte-order mark. Windows PowerShell's ">"
// stores what it captured as UTF-16 with a mark, and some editors add a
// mark to UTF-8: all are read as the same text. A lone surrogate becomes
// U+FFFD.
// UTF-8 is used where it lies; only UTF-16 is converted, into `out`.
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
int EscapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// A Windows name may hold a lone UTF-16 surrogate. fbsweep writes one as a
// "\uD8xx" escape, so the text names exactly what the machine holds; JSON
// parsers refuse such a string. The summary only shows names, so a lone
// surrogate is shown as U+FFFD instead of losing the whole report. The
// text is copied into `mended` only when it holds one; the escape and its
// mend are both six characters long, so positions stay as they were.
std::string_view MendLoneSurrogates(std::string_view text, std::string& mended) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      const int unit = EscapedUnit(text, i);
      if (unit < 0xD800 || unit >= 0xE000) {
        i += unit < 0 ? 1 : 5;
        continue;
      }
      const int next = EscapedUnit(text, i + 6);
      if (unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        i += 11;  // a proper pair
        continue;
      }
      if (mended.empty()) mended.assign(text);
      mended.replace(i, 6, "\\uFFFD");
      i += 5;
    }
  }
  return mended.empty() ? text : std::string_view(mended);
}

const json* Member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& object, const char* name) {
  const json* value = Member(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool True(const json& object, const char* name) {
  const json* value = Member(object, name);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string Count(const json& object, const char* name) {
  const json* value = Member(object, name);
  return value != nullptr && value->is_number_integer() ? std::to_string(value->get<std::int64_t>()) : "?";
}

void ReadRemoved(const json& document, MachineReport& report) {
  std::size_t dropped = 0;
  for (const json& candidate : document.at("candidates")) {
    if (!candidate.is_object()) continue;
    const json* actions = Member(candidate, "actions");
    if (actions == nullptr || !actions->is_array()) continue;
    for (const json& action : *actions) {
      if (!action.is_object()) continue;
      const std::string type = Text(action, "type");
      if (type == "uninstaller" && True(action, "started")) {
        Keep(report.removed, "desinstalador " + Text(action, "path"), dropped);
      } else if (type == "filesDeleted" && Count(action, "count") != "0") {
        Keep(report.removed,
             Count(action, "count") + " arquivo(s) " + Text(action, "mask") + " em " + Text(action, "folder"), dropped);
      } else if (type == "folderRetired" && True(action, "renamed")) {
        Keep(report.removed, "pasta renomeada para " + Text(action, "newName"), dropped);
      } else if (type == "purge" && True(action, "deleted")) {
        Keep(report.removed,
             "pasta exclu\xC3\xAD"
             "da " +
                 Text(candidate, "path"),
             dropped);
      }
    }
  }
  std::size_t notEndedDropped = 0;
  if (const json* ended = Member(document, "processesEnded"); ended != nullptr && ended->is_array()) {
    for (const json& process : *ended) {
      if (!process.is_object()) continue;
      const std::string text = "processo " + Text(process, "image") + " (PID " + Count(process, "pid") + ")";
      // A preview lists what it would end; a run, what it tried to. Before
      // processes said whether they ended, a listed one had.
      const json* done = Member(process, "ended");
      const bool endedIt = done == nullptr || (done->is_boolean() && done->get<bool>());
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

std::string RemainText(const json& item) {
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
  if (kind == "serverProgram") return "programa do servidor " + Text(item, "path");
  if (kind == "clientLibrary") return "biblioteca cliente " + Text(item, "path");
  if (kind == "startupEntry")
    return "entrada de in\xC3\xAD"
           "cio " +
           Text(item, "name") + ": " + Text(item, "path");
  if (kind == "runningServer") return "servidor em execu\xC3\xA7\xC3\xA3o " + Text(item, "path");
  if (kind == "untrustedProgram") {
    return "programa recusado " + Text(item, "path") + " (" + Text(item, "reason") + ")";
  }
  return kind.empty() ? "?" : kind;  // a kind added later: at least its name
}

std::optional<DatabaseState> StateNamed(const std::string& name) {
  if (name == "kept") return DatabaseState::Kept;
  if (name == "wouldBeDeleted") return DatabaseState::WouldBeDeleted;
  if (name == "deleted") return DatabaseState::Deleted;
  if (name == "notDeleted") return DatabaseState::NotDeleted;
  return std::nullopt;
}

// The databases a report lists. An item this reader does not understand
// (a state added later, no path) is left out and counted, never guessed at:
// a deletion that failed must not read as done.
void ReadDatabases(const json& list, MachineReport& report) {
  std::size_t bytes = 0;
  for (const json& item : list) {
    const json* path = item.is_object() ? Member(item, "path") : nullptr;
    const json* state = item.is_object() ? Member(item, "state") : nullptr;
    const std::optional<DatabaseState> known =
        state != nullptr && state->is_string() ? StateNamed(state->get_ref<const std::string&>()) : std::nullopt;
    const std::size_t length = path != nullptr && path->is_string() ? path->get_ref<const std::string&>().size() : 0;
    if (length == 0 || length > kLongestPath || !known || report.databases.size() == kMostDatabases ||
        bytes + length > kDatabaseBytes) {
      ++report.databasesLeftOut;
      continue;
    }
    DatabaseItem database;
    database.path = path->get<std::string>();
    bytes += database.path.size();
    database.state = *known;
    database.backup = Text(item, "kind") == "backup";
    if (const json* size = Member(item, "size"); size != nullptr && size->is_number_integer()) {
      database.size = std::max<std::int64_t>(-1, size->get<std::int64_t>());
    }
    if (const auto written = ParseUtc(Text(item, "lastWriteUtc"))) database.lastWriteSeconds = *written;
    if (const auto day = ParseDay(Text(item, "deleteFrom"))) database.deleteFromDay = *day;
    report.databases.push_back(std::move(database));
  }
}

// The bytes as the UTF-8 text the parser takes, in `text`, whatever mark or
// UTF-16 a shell or editor stored them with. `text` may point into
// `converted` or `mended`, which must outlive it. Returns why the bytes are
// refused, or nothing.
std::string DecodeText(std::string_view bytes, std::string& converted, std::string& mended, std::string_view& text) {
  if (bytes.empty()) return "arquivo vazio";
  const std::optional<std::string_view> utf8 = AsUtf8(bytes, converted);
  if (!utf8) return "texto UTF-16 cortado ao meio";
  text = MendLoneSurrogates(*utf8, mended);
  return {};
}

// Parses the text into `document`, which must be an object. Returns why the
// text is refused, or nothing.
std::string ParseDocument(std::string_view text, json& document) {
  try {
    document = json::parse(text);
  } catch (const json::parse_error& e) {
    return "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte " + std::to_string(e.byte) + ")";
  } catch (const std::exception&) {
    return "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido";
  }
  if (!document.is_object()) return "n\xC3\xA3o \xC3\xA9 um relat\xC3\xB3rio do fbsweep";
  return {};
}

// The fields every report has, checked in the order their refusals are
// reported. Returns why the report is refused, or nothing.
std::string ReadHeaderFields(const json& document, MachineReport& report) {
  const json* version = Member(document, "schemaVersion");
  if (version == nullptr || !version->is_number_integer() || version->get<std::int64_t>() < 1 ||
      version->get<std::int64_t>() > 1000) {
    return "n\xC3\xA3o \xC3\xA9 um relat\xC3\xB3rio do fbsweep (schemaVersion)";
  }
  report.schemaVersion = static_cast<int>(version->get<std::int64_t>());
  report.mode = Text(document, "mode");
  if (report.mode != "plan" && report.mode != "run") return "campo mode ausente ou inv\xC3\xA1lido";
  report.machine = Text(document, "machine");
  if (report.machine.empty()) return "campo machine ausente ou vazio";
  if (report.machine.size() > kLongestMachineName) return "campo machine longo demais";
  report.endedUtc = Text(document, "endedUtc");
  const auto ended = ParseUtc(report.endedUtc);
  if (!ended) return "campo endedUtc ausente ou inv\xC3\xA1lido";
  report.endedSeconds = *ended;
  const json* exitCode = Member(document, "exitCode");
  if (exitCode == nullptr || !exitCode->is_number_integer()) return "campo exitCode ausente ou inv\xC3\xA1lido";
  report.exitCode = exitCode->get<std::int64_t>();
  const json* changed = Member(document, "changed");
  if (changed == nullptr || !changed->is_boolean()) return "campo changed ausente ou inv\xC3\xA1lido";
  report.changed = changed->get<bool>();
  const json* candidates = Member(document, "candidates");
  if (candidates == nullptr || !candidates->is_array()) return "campo candidates ausente ou inv\xC3\xA1lido";
  return {};
}

// The remains list, told into servers and leftovers.
void ReadRemainItems(const json& list, MachineReport& report) {
  report.remains.emplace();
  std::size_t serversDropped = 0, leftoversDropped = 0;
  for (const json& item : list) {
    if (!item.is_object()) continue;
    // An item that does not say is counted as a server, as it was before
    // reports told servers from leftovers.
    const json* server = Member(item, "server");
    if (server != nullptr && server->is_boolean() && !server->get<bool>()) {
      Keep(report.leftovers, RemainText(item), leftoversDropped);
    } else {
      report.serverItem = report.serverItem || (server != nullptr && server->is_boolean());
      Keep(*report.remains, RemainText(item), serversDropped);
    }
  }
  SayDropped(*report.remains, serversDropped);
  SayDropped(report.leftovers, leftoversDropped);
}

// What the search for remains found, for reports that searched. Returns why
// the report is refused, or nothing.
std::string ReadRemainsFields(const json& document, MachineReport& report) {
  if (const json* remains = Member(document, "serverRemains")) {
    if (!remains->is_boolean()) return "campo serverRemains inv\xC3\xA1lido";
    report.serverRemains = remains->get<bool>();
  }
  if (const json* remains = Member(document, "remains")) {
    if (!remains->is_array()) return "campo remains inv\xC3\xA1lido";
    ReadRemainItems(*remains, report);
  }
  if (const json* search = Member(document, "remainsSearch")) {
    if (!search->is_string()) return "campo remainsSearch inv\xC3\xA1lido";
    report.remainsSearch = Bounded(search->get<std::string>());
  }
  return {};
}

void ReadSearchFailures(const json& document, MachineReport& report) {
  const json* failures = Member(document, "remainsFailures");
  if (failures == nullptr || !failures->is_array()) return;
  std::size_t dropped = 0;
  for (const json& failure : *failures) {
    if (!failure.is_object()) continue;
    const std::string code = Count(failure, "windowsError");
    Keep(report.searchFailures,
         Text(failure, "part") + (code == "?" ? "" : " (erro " + code + ")") + ": " + Text(failure, "message"),
         dropped);
  }
  SayDropped(report.searchFailures, dropped);
}

void ReadProcessesKept(const json& document, MachineReport& report) {
  const json* kept = Member(document, "processesKept");
  if (kept == nullptr || !kept->is_array()) return;
  std::size_t dropped = 0;
  for (const json& process : *kept) {
    if (!process.is_object()) continue;
    Keep(report.processesKept,
         "processo " + Text(process, "image") + " (PID " + Count(process, "pid") + ") " + Text(process, "path"),
         dropped);
  }
  SayDropped(report.processesKept, dropped);
}

ReadResult Unreadable(std::string reason) { return ReadResult{std::nullopt, std::move(reason)}; }

}  // namespace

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
  if (t.size() > 20 && (t[19] != '.' || t.size() == 21 || digits(20, t.size() - 21) < 0 || t.size() > 30)) {
    return std::nullopt;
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

ReadResult ReadReport(std::string_view bytes) {
  std::string converted, mended;
  std::string_view text;
  json document;
  MachineReport report;
  std::string refusal = DecodeText(bytes, converted, mended, text);
  if (refusal.empty()) refusal = BoundsRefusal(text);
  if (refusal.empty()) refusal = ParseDocument(text, document);
  if (refusal.empty()) refusal = ReadHeaderFields(document, report);
  if (refusal.empty()) refusal = ReadRemainsFields(document, report);
  if (!refusal.empty()) return Unreadable(std::move(refusal));
  ReadSearchFailures(document, report);
  ReadProcessesKept(document, report);
  if (const json* databases = Member(document, "databases")) {
    if (!databases->is_array()) return Unreadable("campo databases inv\xC3\xA1lido");
    ReadDatabases(*databases, report);
  }
  ReadRemoved(document, report);
  return ReadResult{std::move(report), {}};
}

}  // namespace fleet
