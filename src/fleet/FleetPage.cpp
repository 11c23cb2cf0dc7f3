#include "fleet/FleetPage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <tuple>

namespace fleet {

namespace {

// Control characters have no place in a cell and could break a reader's
// line; each becomes a blank.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

std::string Html(const std::string& text) {
  std::string out;
  for (char c : Printable(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Any machine that can write to the reports' share can choose a file name or
// a report's text. A spreadsheet runs a cell that starts like a formula, also
// after blanks, so such a cell is kept as text behind an apostrophe (the
// usual guard); and a cell holding either separator is quoted, so that a
// name built to split in one spreadsheet's language splits in none.
std::string Csv(const std::string& text) {
  std::string value = Printable(text);
  const size_t first = value.find_first_not_of(' ');
  if (first != std::string::npos && std::string_view("=+-@").find(value[first]) != std::string_view::npos) {
    value.insert(0, 1, '\'');
  }
  if (value.find_first_of(",;\"") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

const char* Colour(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "#c0392b";
    case FleetState::OtherMachine: return "#6d214f";
    case FleetState::FutureDated: return "#b33771";
    case FleetState::Failed: return "#d35400";
    case FleetState::Unreadable: return "#8e44ad";
    case FleetState::CouldNotLook: return "#a0522d";
    case FleetState::NeverLooked: return "#5d6d7e";
    case FleetState::Stale: return "#7f8c8d";
    case FleetState::Pending: return "#d4a017";
    case FleetState::Busy: return "#2980b9";
    case FleetState::Clean: return "#27ae60";
  }
  return "#000";
}

std::string ModeText(const FleetRow& row) {
  if (!row.report) return "";
  return row.report->mode == "plan" ? "pr\xC3\xA9via" : "execu\xC3\xA7\xC3\xA3o";
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::vector<std::string> Removed(const FleetRow& row) {
  if (!row.report) return {};
  if (row.report->removed.empty()) return {"nada"};
  return row.report->removed;
}

// The servers that remain, as the report names them.
std::vector<std::string> Remains(const FleetRow& row) {
  if (!row.report) return {};
  if (!row.report->remains) {
    return {"n\xC3\xA3o verificado (vers\xC3\xA3o " + std::to_string(row.report->schemaVersion) +
            " do relat\xC3\xB3rio)"};
  }
  if (row.report->remainsSearch == "incomplete") {
    // What was found, then what could not be looked at.
    std::vector<std::string> items = *row.report->remains;
    items.push_back("busca incompleta");
    for (const std::string& failure : row.report->searchFailures) items.push_back("n\xC3\xA3o verificado: " + failure);
    return items;
  }
  if (row.report->remains->empty()) return {"nada"};
  return *row.report->remains;
}

std::vector<std::string> Suffixed(const std::vector<std::string>& items, const std::string& suffix) {
  std::vector<std::string> out;
  for (const std::string& item : items) out.push_back(item + suffix);
  return out;
}

// What the page shows as remaining: the servers, then processes a run could
// not end and those it left running outside what it removed.
std::vector<std::string> RemainsShown(const FleetRow& row) {
  std::vector<std::string> items = Remains(row);
  if (!row.report) return items;
  for (const std::string& item : Suffixed(row.report->notEnded, " n\xC3\xA3o encerrado")) items.push_back(item);
  for (const std::string& item : Suffixed(row.report->processesKept, " mantido")) items.push_back(item);
  return items;
}

std::vector<std::string> Leftovers(const FleetRow& row) {
  if (!row.report) return {};
  return row.report->leftovers;
}

std::vector<std::string> Notes(const FleetRow& row) {
  std::vector<std::string> notes = row.notes;
  if (!row.report) notes.insert(notes.begin(), row.reason);
  return notes;
}

std::string HtmlList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "<br>") + Html(item);
  return out;
}

std::array<int, kFleetStateCount> Counts(const std::vector<FleetRow>& rows) {
  std::array<int, kFleetStateCount> counts{};
  for (const FleetRow& row : rows) ++counts[static_cast<size_t>(row.state)];
  return counts;
}

std::string Chart(const std::array<int, kFleetStateCount>& counts) {
  constexpr int kLabelWidth = 230, kBarWidth = 380, kRow = 30;
  int most = 1;
  for (int c : counts) most = std::max(most, c);
  std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(kLabelWidth + kBarWidth + 70) + "\" height=\"" +
                    std::to_string(kRow * kFleetStateCount + 10) +
                    "\" role=\"img\" aria-label=\"M\xC3\xA1quinas por estado\">\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    const int y = 5 + i * kRow;
    const int width = static_cast<int>(std::int64_t{counts[i]} * kBarWidth / most);
    svg += "<text x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" + std::to_string(y + 19) +
           "\" text-anchor=\"end\">" + Html(StateText(state)) + "</text>";
    svg += "<rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 4) + "\" width=\"" +
           std::to_string(std::max(width, counts[i] > 0 ? 2 : 0)) + "\" height=\"20\" fill=\"" + Colour(state) +
           "\"></rect>";
    svg += "<text x=\"" + std::to_string(kLabelWidth + width + 8) + "\" y=\"" + std::to_string(y + 19) + "\">" +
           std::to_string(counts[i]) + "</text>\n";
  }
  return svg + "</svg>\n";
}

std::string Day(std::int64_t seconds) { return UtcText(seconds).substr(0, 10); }

// One line per state over the days of the campaign, each day's last page.
std::string HistoryChart(const std::vector<HistoryPoint>& history) {
  const std::vector<HistoryPoint> days = DailyPoints(history, kChartDays);
  if (days.empty()) return "";
  constexpr int kLeft = 60, kTop = 10, kWidth = 640, kHeight = 200, kLegend = 230;
  int most = 1;
  for (const HistoryPoint& day : days) {
    for (int c : day.counts) most = std::max(most, c);
  }
  const auto x = [&](size_t i) {
    return kLeft + (days.size() == 1 ? kWidth / 2 : static_cast<int>(i * kWidth / (days.size() - 1)));
  };
  const auto y = [&](int count) { return kTop + kHeight - static_cast<int>(std::int64_t{count} * kHeight / most); };
  std::string svg = "<svg class=\"history\" width=\"" + std::to_string(kLeft + kWidth + kLegend) + "\" height=\"" +
                    std::to_string(kTop + kHeight + 40) +
                    "\" role=\"img\" aria-label=\"M\xC3\xA1quinas por estado, dia a dia\">\n";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop + kHeight) + "\" x2=\"" +
         std::to_string(kLeft + kWidth) + "\" y2=\"" + std::to_string(kTop + kHeight) + "\" stroke=\"#999\"></line>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
         std::to_string(kLeft) + "\" y2=\"" + std::to_string(kTop + kHeight) + "\" stroke=\"#999\"></line>\n";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 10) + "\" text-anchor=\"end\">" +
         std::to_string(most) + "</text>";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + kHeight) +
         "\" text-anchor=\"end\">0</text>\n";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop + kHeight + 20) + "\">" +
         Day(days.front().seconds) + "</text>";
  if (days.size() > 1) {
    svg += "<text x=\"" + std::to_string(kLeft + kWidth) + "\" y=\"" + std::to_string(kTop + kHeight + 20) +
           "\" text-anchor=\"end\">" + Day(days.back().seconds) + "</text>";
  }
  svg += "\n";
  int legend = 0;
  for (int i = 0; i < kFleetStateCount; ++i) {
    bool seen = false;
    for (const HistoryPoint& day : days) seen = seen || day.counts[i] > 0;
    if (!seen) continue;
    const auto state = static_cast<FleetState>(i);
    std::string points;
    for (size_t d = 0; d < days.size(); ++d) {
      points += (points.empty() ? "" : " ") + std::to_string(x(d)) + "," + std::to_string(y(days[d].counts[i]));
    }
    if (days.size() == 1) {
      svg += "<circle cx=\"" + std::to_string(x(0)) + "\" cy=\"" + std::to_string(y(days[0].counts[i])) +
             "\" r=\"4\" fill=\"" + Colour(state) + "\"></circle>";
    } else {
      svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + std::string(Colour(state)) + "\" points=\"" +
             points + "\"></polyline>";
    }
    const int ly = kTop + 12 + legend++ * 18;
    svg += "<rect x=\"" + std::to_string(kLeft + kWidth + 16) + "\" y=\"" + std::to_string(ly - 9) +
           "\" width=\"12\" height=\"10\" fill=\"" + Colour(state) + "\"></rect><text x=\"" +
           std::to_string(kLeft + kWidth + 34) + "\" y=\"" + std::to_string(ly) + "\">" + Html(StateText(state)) + " " +
           std::to_string(days.back().counts[i]) + "</text>\n";
  }
  return svg + "</svg>\n";
}

const char* const kTableHead =
    "<table>\n<thead><tr><th>M\xC3\xA1quina</th><th>\xC3\x9Altimo relat\xC3\xB3rio (UTC)</th><th>Modo</th>"
    "<th>Estado</th><th>C\xC3\xB3"
    "digo de sa\xC3\xAD"
    "da</th><th>Removido (na pr\xC3\xA9via: a remover)</th>"
    "<th>Servidor restante</th><th>Sobras (n\xC3\xA3o iniciam servidor)</th><th>Observa\xC3\xA7\xC3\xB5"
    "es</th>"
    "<th>Arquivo</th></tr></thead>\n<tbody>\n";

std::string TableRow(const FleetRow& row) {
  return "<tr><td>" + (row.report ? Html(row.report->machine) : std::string()) + "</td><td class=\"time\">" +
         (row.report ? Html(row.report->endedUtc) : std::string()) + "</td><td>" + ModeText(row) +
         "</td><td class=\"state s" + std::to_string(static_cast<int>(row.state)) + "\">" + Html(StateText(row.state)) +
         "</td><td class=\"code\">" + (row.report ? std::to_string(row.report->exitCode) : std::string()) +
         "</td><td>" + HtmlList(Removed(row)) + "</td><td>" + HtmlList(RemainsShown(row)) + "</td><td>" +
         HtmlList(Leftovers(row)) + "</td><td>" + HtmlList(Notes(row)) + "</td><td>" + Html(row.file) +
         (row.reports > 1 ? " (" + std::to_string(row.reports) + " relat\xC3\xB3rios)" : "") + "</td></tr>\n";
}

std::string DayText(std::int32_t day) {
  return day == kNoDay ? std::string() : UtcText(std::int64_t{day} * 86400).substr(0, 10);
}

// As Windows Explorer shows a file's size (units of 1,024), so that the
// page and the machine's own window agree.
std::string SizeText(std::int64_t bytes) {
  if (bytes < 0) return "?";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  std::string out = text;
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

const char* DatabaseStateCode(DatabaseState state) {
  switch (state) {
    case DatabaseState::Kept: return "kept";
    case DatabaseState::WouldBeDeleted: return "wouldBeDeleted";
    case DatabaseState::Deleted: return "deleted";
    case DatabaseState::NotDeleted: return "notDeleted";
  }
  return "?";
}

const char* DatabaseStateText(DatabaseState state) {
  switch (state) {
    case DatabaseState::Kept: return "mantido";
    case DatabaseState::WouldBeDeleted:
      return "seria exclu\xC3\xAD"
             "do (pr\xC3\xA9via)";
    case DatabaseState::Deleted:
      return "exclu\xC3\xAD"
             "do";
    case DatabaseState::NotDeleted:
      return "N\xC3\x83O exclu\xC3\xAD"
             "do (falhou)";
  }
  return "?";
}

const char* ListCode(DatabaseList list) {
  switch (list) {
    case DatabaseList::WillDelete: return "willDelete";
    case DatabaseList::DeletedByRun: return "deletedByRun";
    case DatabaseList::NoDeleteDate: return "noDeleteDate";
  }
  return "?";
}

const char* KindText(const DatabaseItem& database) { return database.backup ? "backup" : "banco"; }

const char* const kDatabaseHead =
    "<table>\n<thead><tr><th>M\xC3\xA1quina</th><th>Caminho</th><th>Tipo</th><th>Tamanho</th>"
    "<th>Situa\xC3\xA7\xC3\xA3o</th><th>Exclus\xC3\xA3o a partir de</th></tr></thead>\n<tbody>\n";

// Short on purpose: a fleet may list thousands of databases.
std::string DatabaseTableRow(const DatabaseRow& entry, std::int32_t today) {
  const DatabaseItem& database = *entry.database;
  std::string day = DayText(database.deleteFromDay);
  if (entry.list == DatabaseList::WillDelete && database.deleteFromDay != kNoDay && database.deleteFromDay <= today) {
    day += " (vencida)";
  }
  return "<tr><td>" + Html(entry.row->report->machine) + "</td><td>" + Html(database.path) + "</td><td>" +
         KindText(database) + "</td><td>" + SizeText(database.size) + "</td><td>" + DatabaseStateText(database.state) +
         "</td><td>" + (day.empty() ? "nenhuma" : day) + "</td></tr>\n";
}

std::string DatabaseTable(const std::vector<DatabaseRow>& entries, DatabaseList list, std::int32_t today) {
  std::string out = kDatabaseHead;
  for (const DatabaseRow& entry : entries) {
    if (entry.list == list) out += DatabaseTableRow(entry, today);
  }
  return out + "</tbody>\n</table>\n";
}

}  // namespace

std::vector<DatabaseRow> DatabaseRows(const std::vector<FleetRow>& rows) {
  std::vector<DatabaseRow> out;
  for (const FleetRow& row : rows) {
    // A report in another machine's name says nothing of the machine it names.
    if (!row.report || row.state == FleetState::OtherMachine) continue;
    for (const DatabaseItem& database : row.report->databases) {
      DatabaseList list = DatabaseList::WillDelete;
      if (database.state == DatabaseState::Deleted || database.state == DatabaseState::NotDeleted) {
        list = DatabaseList::DeletedByRun;
      } else if (database.state == DatabaseState::Kept && database.deleteFromDay == kNoDay) {
        list = DatabaseList::NoDeleteDate;
      }
      out.push_back({list, &row, &database});
    }
  }
  // A preview's "would be deleted" without a date goes now: before any day.
  const auto order = [](const DatabaseRow& e) {
    const bool failed = e.database->state == DatabaseState::NotDeleted;
    return std::make_tuple(e.list, !failed, e.database->deleteFromDay, std::string_view(e.row->report->machine),
                           std::string_view(e.database->path));
  };
  std::sort(out.begin(), out.end(), [&](const DatabaseRow& a, const DatabaseRow& b) { return order(a) < order(b); });
  return out;
}

std::string UtcText(std::int64_t seconds) {
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::int64_t rest = seconds - days * 86400;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

std::string FleetHtml(const std::vector<FleetRow>& rows, const std::string& generatedUtc, int staleDays,
                      const std::vector<HistoryPoint>& history) {
  const auto counts = Counts(rows);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the inline style may load or run, whatever a report holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>fbsweep: resumo das m\xC3\xA1quinas</title>\n<style>\n"
      "body{font-family:Segoe UI,Arial,sans-serif;margin:24px;color:#222}\n"
      "h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:20px 0 4px}p.note{color:#555;margin:0 0 16px}\n"
      "ul.counts{list-style:none;padding:0;margin:0 0 12px;display:flex;flex-wrap:wrap;gap:8px}\n"
      "ul.counts li{border-left:6px solid;padding:4px 10px;background:#f5f5f5}\n"
      "ul.counts b{font-size:20px;margin-right:6px}\n"
      "svg text{font-size:13px;fill:#222}div.charts{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}\n"
      "summary{font-size:16px;font-weight:bold;margin:16px 0 4px;cursor:pointer}p.clean{line-height:1.6}\n"
      "table{border-collapse:collapse;margin-top:8px;font-size:13px}\n"
      "th,td{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:top}\n"
      "th{background:#eee}td.state{color:#fff;font-weight:bold;min-width:11em}\n"
      "td.time{white-space:nowrap}td.code{text-align:right}\n"
      "";
  // Each state's colour once, not in every row of a page of thousands.
  for (int i = 0; i < kFleetStateCount; ++i) {
    page += "td.s" + std::to_string(i) + "{background:" + Colour(static_cast<FleetState>(i)) + "}";
  }
  page += "\n</style>\n</head>\n<body>\n<h1>fbsweep: resumo das m\xC3\xA1quinas</h1>\n";
  page +=
      "<p class=\"note\">Gerado em " + Html(generatedUtc) +
      " com o relat\xC3\xB3rio que vale de cada m\xC3\xA1quina; " +
      "sem relat\xC3\xB3rio recente: nenhum nos \xC3\xBAltimos " + std::to_string(staleDays) +
      " dias; data no futuro: um relat\xC3\xB3rio datado depois desta p\xC3\xA1gina (rel\xC3\xB3gio adiantado).</p>\n";
  page += "<ul class=\"counts\">\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    page += "<li style=\"border-color:" + std::string(Colour(state)) + "\"><b>" + std::to_string(counts[i]) + "</b>" +
            Html(StateText(state)) + "</li>\n";
  }
  page += "</ul>\n";
  const std::vector<DatabaseRow> databases = DatabaseRows(rows);
  const std::int32_t today = static_cast<std::int32_t>(ParseUtc(generatedUtc).value_or(0) / 86400);
  std::size_t willDelete = 0, due = 0, deleted = 0, notDeleted = 0, noDate = 0;
  for (const DatabaseRow& entry : databases) {
    willDelete += entry.list == DatabaseList::WillDelete ? 1 : 0;
    due += entry.list == DatabaseList::WillDelete && entry.database->deleteFromDay <= today ? 1 : 0;
    deleted += entry.database->state == DatabaseState::Deleted ? 1 : 0;
    notDeleted += entry.database->state == DatabaseState::NotDeleted ? 1 : 0;
    noDate += entry.list == DatabaseList::NoDeleteDate ? 1 : 0;
  }
  page += "<p class=\"databases\">Bancos de dados em pastas retiradas: <b>" + std::to_string(willDelete) +
          "</b> a excluir (" + std::to_string(due) + " com a data j\xC3\xA1 vencida), <b>" + std::to_string(deleted) +
          "</b> exclu\xC3\xAD"
          "dos, <b>" +
          std::to_string(notDeleted) +
          "</b> n\xC3\xA3o exclu\xC3\xAD"
          "dos (a exclus\xC3\xA3o falhou), <b>" +
          std::to_string(noDate) + "</b> sem data de exclus\xC3\xA3o.</p>\n";
  page += "<div class=\"charts\">\n" + Chart(counts) + HistoryChart(history) + "</div>\n";
  page.reserve(page.size() + rows.size() * 40);

  // At fleet size the clean machines are nearly all of them: they are
  // counted above and named only in a section a reader opens, so the page
  // starts with what someone has to do.
  std::size_t attention = 0, working = 0;
  for (const FleetRow& row : rows) {
    attention += NeedsAttention(row.state) ? 1 : 0;
    working += row.state == FleetState::Pending || row.state == FleetState::Busy ? 1 : 0;
  }
  page += "<h2>Precisam de aten\xC3\xA7\xC3\xA3o: " + std::to_string(attention) + "</h2>\n";
  if (attention == 0) {
    page += "<p>Nenhuma m\xC3\xA1quina.</p>\n";
  } else {
    page += std::string(kTableHead) + "";
    for (const FleetRow& row : rows) {
      if (NeedsAttention(row.state)) page += TableRow(row);
    }
    page += "</tbody>\n</table>\n";
  }
  // What a run deletes is data nobody gets back: it stands in the open, the
  // soonest first.
  page += "<h2>Bancos de dados que uma execu\xC3\xA7\xC3\xA3o vai excluir: " + std::to_string(willDelete) + "</h2>\n";
  page +=
      "<p class=\"note\">Da data em diante, a primeira execu\xC3\xA7\xC3\xA3o exclui a pasta retirada com "
      "tudo o que ela guarda; copie antes o que ainda for preciso. A p\xC3\xA1gina usa s\xC3\xB3 o "
      "relat\xC3\xB3rio mais recente de cada m\xC3\xA1quina: um banco exclu\xC3\xAD"
      "do aparece aqui enquanto "
      "o relat\xC3\xB3rio da execu\xC3\xA7\xC3\xA3o que o excluiu for o mais recente dela.</p>\n";
  page += willDelete == 0 ? "<p>Nenhum.</p>\n" : DatabaseTable(databases, DatabaseList::WillDelete, today);
  page += "<h2>Bancos de dados com a data vencida que uma execu\xC3\xA7\xC3\xA3o excluiu: " + std::to_string(deleted) +
          " (n\xC3\xA3o exclu\xC3\xAD"
          "dos: " +
          std::to_string(notDeleted) + ")</h2>\n";
  page += deleted + notDeleted == 0 ? "<p>Nenhum.</p>\n" : DatabaseTable(databases, DatabaseList::DeletedByRun, today);
  if (noDate > 0) {
    page += "<h2>Bancos de dados em pastas que nenhuma execu\xC3\xA7\xC3\xA3o exclui: " + std::to_string(noDate) +
            "</h2>\n<p class=\"note\">Uma retirada inacabada: fica para uma pessoa.</p>\n" +
            DatabaseTable(databases, DatabaseList::NoDeleteDate, today);
  }
  page += "<details>\n<summary>Em andamento: " + std::to_string(working) + "</summary>\n";
  if (working > 0) {
    page += kTableHead;
    for (const FleetRow& row : rows) {
      if (row.state == FleetState::Pending || row.state == FleetState::Busy) page += TableRow(row);
    }
    page += "</tbody>\n</table>\n";
  }
  page += "</details>\n<details>\n<summary>Limpas: " + std::to_string(counts[static_cast<int>(FleetState::Clean)]) +
          "</summary>\n<p class=\"clean\">";
  bool first = true;
  for (const FleetRow& row : rows) {
    if (row.state != FleetState::Clean) continue;
    page += (first ? "" : ", ") + Html(row.report->machine);
    first = false;
  }
  page += "</p>\n</details>\n</body>\n</html>\n";
  return page;
}

std::string FleetCsv(const std::vector<FleetRow>& rows, char separator) {
  const std::string s(1, separator);
  std::string csv = "\xEF\xBB\xBF";
  csv.reserve(256 + rows.size() * 160);  // about a row's size: grown once, not doubled time after time
  for (const char* column : {"maquina", "ultimo_relatorio_utc", "modo", "estado", "situacao", "codigo_saida",
                             "removido", "restante", "sobras", "processos_nao_encerrados", "processos_mantidos",
                             "observacoes", "dono_do_arquivo", "arquivo", "motivo"}) {
    csv += (csv.size() == 3 ? "" : s) + column;
  }
  csv += "\r\n";
  for (const FleetRow& row : rows) {
    const bool known = row.report != nullptr;
    csv += Csv(known ? row.report->machine : "") + s + Csv(known ? row.report->endedUtc : "") + s +
           Csv(known ? row.report->mode : "") + s + StateCode(row.state) + s + Csv(StateText(row.state)) + s +
           (known ? std::to_string(row.report->exitCode) : "") + s + Csv(Joined(Removed(row), " | ")) + s +
           Csv(Joined(Remains(row), " | ")) + s + Csv(Joined(Leftovers(row), " | ")) + s +
           Csv(known ? Joined(row.report->notEnded, " | ") : "") + s +
           Csv(known ? Joined(row.report->processesKept, " | ") : "") + s + Csv(Joined(row.notes, " | ")) + s +
           Csv(row.owner.value_or("")) + s + Csv(row.file) + s + Csv(row.reason) + "\r\n";
  }
  return csv;
}

std::string FleetDatabasesCsv(const std::vector<FleetRow>& rows, char separator) {
  const std::string s(1, separator);
  const std::vector<DatabaseRow> databases = DatabaseRows(rows);
  std::string csv = "\xEF\xBB\xBF";
  csv.reserve(256 + databases.size() * 200);
  for (const char* column : {"maquina", "caminho", "tipo", "tamanho_bytes", "ultima_gravacao_utc", "estado", "situacao",
                             "exclusao_a_partir_de", "lista", "relatorio_utc", "arquivo"}) {
    csv += (csv.size() == 3 ? "" : s) + column;
  }
  csv += "\r\n";
  for (const DatabaseRow& entry : databases) {
    const DatabaseItem& database = *entry.database;
    const MachineReport& report = *entry.row->report;
    csv += Csv(report.machine) + s + Csv(database.path) + s + (database.backup ? "backup" : "database") + s +
           (database.size < 0 ? "" : std::to_string(database.size)) + s +
           (database.lastWriteSeconds == kNoTime ? "" : UtcText(database.lastWriteSeconds)) + s +
           DatabaseStateCode(database.state) + s + Csv(DatabaseStateText(database.state)) + s +
           DayText(database.deleteFromDay) + s + ListCode(entry.list) + s + Csv(report.endedUtc) + s +
           Csv(entry.row->file) + "\r\n";
  }
  return csv;
}

}  // namespace fleet
