#include "fleet/FleetPage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>
#include <tuple>

namespace fleet {

namespace {

// Control characters have no place in a cell and could break a reader's
// line; each becomes a blank.
char Printable(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c; }

bool Plain(char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; }

void AppendHtml(std::string& out, std::string_view text) {
  std::size_t run = 0;  // where the characters that stand as they are begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* escape = c == '&'    ? "&amp;"
                         : c == '<'  ? "&lt;"
                         : c == '>'  ? "&gt;"
                         : c == '"'  ? "&quot;"
                         : c == '\'' ? "&#39;"
                         : Plain(c)  ? nullptr
                                     : " ";
    if (escape == nullptr) continue;
    out.append(text, run, i - run).append(escape);
    run = i + 1;
  }
  out.append(text, run);
}

std::string Html(std::string_view text) {
  std::string out;
  AppendHtml(out, text);
  return out;
}

// Any machine that can write to the reports' share can choose a file name or
// a report's text. A spreadsheet runs a cell that starts like a formula, also
// after blanks, so such a cell is kept as text behind an apostrophe (the
// usual guard); and a cell holding either separator is quoted, so that a
// name built to split in one spreadsheet's language splits in none.
void AppendCsv(std::string& out, std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && Printable(text[first]) == ' ') ++first;
  const bool formula = first < text.size() && std::string_view("=+-@").find(text[first]) != std::string_view::npos;
  const bool quoted = text.find_first_of(",;\"") != std::string_view::npos;
  if (quoted) out += '"';
  if (formula) out += '\'';
  std::size_t run = 0;  // where the characters that stand as they are begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && Plain(c)) continue;
    out.append(text, run, i - run).append(c == '"' ? "\"\"" : " ");
    run = i + 1;
  }
  out.append(text, run);
  if (quoted) out += '"';
}

const char* Colour(FleetState state) {
  switch (state) {
    case FleetState::NeedsPerson: return "#c0392b";
    case FleetState::RestartNeeded: return "#e67e22";
    case FleetState::OtherMachine: return "#6d214f";
    case FleetState::FutureDated: return "#b33771";
    case FleetState::Failed: return "#d35400";
    case FleetState::Unreadable: return "#8e44ad";
    case FleetState::CouldNotLook: return "#a0522d";
    case FleetState::NeverLooked: return "#5d6d7e";
    case FleetState::Stale: return "#7f8c8d";
    case FleetState::Pending: return "#d4a017";
    case FleetState::Busy: return "#2980b9";
    case FleetState::Held: return "#16a085";
    case FleetState::Clean: return "#27ae60";
    case FleetState::NeverReported: return "#34495e";
  }
  return "#000";
}

const char* ModeText(const FleetRow& row) {
  if (!row.report) return "";
  return row.report->plan() ? "pr\xC3\xA9via" : "execu\xC3\xA7\xC3\xA3o";
}

// Each list a cell shows is handed item by item to `each(text, more)`, the
// item being the two put together: nothing is copied to be shown.
template <typename Each>
void EachText(TextList list, std::string_view more, Each&& each) {
  for (std::string_view text : list) each(text, more);
}

template <typename Each>
void EachRemoved(const FleetRow& row, Each&& each) {
  if (!row.report) return;
  if (row.report->removed().empty()) return each("nada", "");
  EachText(row.report->removed(), "", each);
}

// The servers that remain, as the report names them.
template <typename Each>
void EachRemain(const FleetRow& row, Each&& each) {
  if (!row.report) return;
  // What later reports name on lines of their own, before the servers.
  const KeptReport& report = *row.report;
  EachText(report.unfinishedRetire(), " (retirada inacabada: para uma pessoa)", each);
  EachText(report.restartPending(),
           " (rein\xC3\xAD"
           "cio pendente)",
           each);
  for (std::string_view held : report.heldFolders()) each("pasta mantida ", held);
  const bool extras =
      !report.unfinishedRetire().empty() || !report.restartPending().empty() || !report.heldFolders().empty();
  const std::optional<TextList> remains = row.report->remains();
  if (!remains) {
    return each(
        "n\xC3\xA3o verificado (vers\xC3\xA3o " + std::to_string(row.report->schemaVersion()) + " do relat\xC3\xB3rio)",
        "");
  }
  if (row.report->searchIncomplete()) {
    // What was found, then what could not be looked at.
    EachText(*remains, "", each);
    each("busca incompleta", "");
    for (std::string_view failure : row.report->searchFailures()) each("n\xC3\xA3o verificado: ", failure);
    return;
  }
  if (remains->empty() && !extras) return each("nada", "");
  EachText(*remains, "", each);
}

// What the page shows as remaining: the servers, then processes a run could
// not end and those it left running outside what it removed.
template <typename Each>
void EachRemainShown(const FleetRow& row, Each&& each) {
  EachRemain(row, each);
  if (!row.report) return;
  EachText(row.report->notEnded(), " n\xC3\xA3o encerrado", each);
  EachText(row.report->processesKept(), " mantido", each);
}

template <typename Each>
void EachLeftover(const FleetRow& row, Each&& each) {
  if (row.report) EachText(row.report->leftovers(), "", each);
}

template <typename Each>
void EachNote(const FleetRow& row, Each&& each) {
  if (!row.report) each(row.reason(), "");
  EachText(row.notes(), "", each);
}

// A cell of the page: the items one under another.
class HtmlItems {
 public:
  explicit HtmlItems(std::string& out) : out_(out), start_(out.size()) {}
  void operator()(std::string_view text, std::string_view more) {
    if (out_.size() != start_) out_ += "<br>";
    AppendHtml(out_, text);
    AppendHtml(out_, more);
  }

 private:
  std::string& out_;
  std::size_t start_;
};

// A cell of the table: the items on one line, between bars.
class CsvItems {
 public:
  explicit CsvItems(std::string& cell) : cell_(cell) { cell_.clear(); }
  void operator()(std::string_view text, std::string_view more) {
    if (!cell_.empty()) cell_ += " | ";
    cell_ += text;
    cell_ += more;
  }

 private:
  std::string& cell_;
};

std::array<int, kFleetStateCount> Counts(const std::vector<FleetRow>& rows) {
  std::array<int, kFleetStateCount> counts{};
  for (const FleetRow& row : rows) ++counts[static_cast<size_t>(row.state)];
  return counts;
}

// Whether the page names the state at all: the states added later only
// where a machine is in them, so a page without them is written as before.
bool Shown(FleetState state, const std::array<int, kFleetStateCount>& counts) {
  return !ShownOnlyWhenPresent(state) || counts[static_cast<int>(state)] > 0;
}

std::string Chart(const std::array<int, kFleetStateCount>& counts) {
  constexpr int kLabelWidth = 230, kBarWidth = 380, kRow = 30;
  int most = 1, shown = 0;
  for (int c : counts) most = std::max(most, c);
  for (int i = 0; i < kFleetStateCount; ++i) shown += Shown(static_cast<FleetState>(i), counts) ? 1 : 0;
  std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(kLabelWidth + kBarWidth + 70) + "\" height=\"" +
                    std::to_string(kRow * shown + 10) + "\" role=\"img\" aria-label=\"M\xC3\xA1quinas por estado\">\n";
  int line = 0;
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    if (!Shown(state, counts)) continue;
    const int y = 5 + line++ * kRow;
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
      if (!points.empty()) points += ' ';
      points += std::to_string(x(d));
      points += ',';
      points += std::to_string(y(days[d].counts[i]));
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

// The tables of a page of a hundred thousand machines leave out the end
// tags HTML lets a reader infer (a cell ends where the next begins, a row
// where the next row does), and style columns from the page's head, not in
// every cell.
const char* const kTableHead =
    "<table class=\"machines\">\n<thead><tr><th>M\xC3\xA1quina</th><th>\xC3\x9Altimo relat\xC3\xB3rio (UTC)</th>"
    "<th>Modo</th><th>Estado</th><th>C\xC3\xB3"
    "digo de sa\xC3\xAD"
    "da</th><th>Removido (na pr\xC3\xA9via: a remover)</th>"
    "<th>Servidor restante</th><th>Sobras (n\xC3\xA3o iniciam servidor)</th><th>Observa\xC3\xA7\xC3\xB5"
    "es</th>"
    "<th>Arquivo</th></tr></thead>\n<tbody>\n";

// The same head with the build's version last, where a report names one.
std::string TableHead(bool versions) {
  std::string head = kTableHead;
  if (versions) head.insert(head.find("</tr></thead>"), "<th>Vers\xC3\xA3o</th>");
  return head;
}

std::string_view VersionText(const FleetRow& row) {
  if (!row.report) return {};
  const std::string_view version = row.report->toolVersion();
  return version.empty() ? std::string_view("desconhecida") : version;
}

void AppendTableRow(std::string& out, const FleetRow& row, bool versions) {
  out += "<tr><td>";
  if (row.report) AppendHtml(out, row.report->machine());
  out += "<td>";
  if (row.report) AppendHtml(out, row.report->endedUtc());
  out += "<td>";
  out += ModeText(row);
  out += "<td class=s";
  out += std::to_string(StateNumber(row.state));
  out += '>';
  AppendHtml(out, StateText(row.state));
  out += "<td>";
  if (row.report) out += std::to_string(row.report->exitCode());
  out += "<td>";
  EachRemoved(row, HtmlItems(out));
  out += "<td>";
  EachRemainShown(row, HtmlItems(out));
  out += "<td>";
  EachLeftover(row, HtmlItems(out));
  out += "<td>";
  EachNote(row, HtmlItems(out));
  out += "<td>";
  AppendHtml(out, row.file());
  if (row.reports > 1) out += " (" + std::to_string(row.reports) + " relat\xC3\xB3rios)";
  if (versions) {
    out += "<td>";
    AppendHtml(out, VersionText(row));
  }
  out += '\n';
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
    "<table class=\"databases\">\n<thead><tr><th>M\xC3\xA1quina</th><th>Pasta retirada</th><th>Arquivo</th>"
    "<th>Tipo</th><th>Tamanho</th><th>Situa\xC3\xA7\xC3\xA3o</th><th>Exclus\xC3\xA3o a partir de</th></tr></thead>\n"
    "<tbody>\n";

std::string_view FolderOf(const DatabaseItem& database) {
  return std::string_view(database.path).substr(0, database.folderLength);
}

// Whether the two rows are files of one retired folder of one machine.
bool SameFolder(const DatabaseRow& a, const DatabaseRow& b) {
  return a.report == b.report && a.database->folderLength > 0 && FolderOf(*a.database) == FolderOf(*b.database);
}

// Short on purpose: a fleet may list thousands of databases. The files of
// one folder that stand together share its machine's and folder's cells.
void AppendDatabaseTable(std::string& out, const std::vector<DatabaseRow>& entries, DatabaseList list,
                         std::int32_t today) {
  out += kDatabaseHead;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DatabaseRow& entry = entries[i];
    if (entry.list != list) continue;
    const DatabaseItem& database = *entry.database;
    out += "<tr>";
    if (i == 0 || entries[i - 1].list != list || !SameFolder(entries[i - 1], entry)) {
      std::size_t together = 1;
      while (i + together < entries.size() && entries[i + together].list == list &&
             SameFolder(entries[i + together - 1], entries[i + together])) {
        ++together;
      }
      const std::string span = together > 1 ? " rowspan=" + std::to_string(together) : std::string();
      out += "<td" + span + ">";
      AppendHtml(out, entry.report->machine());
      out += "<td" + span + ">";
      AppendHtml(out, FolderOf(database));
    }
    out += "<td>";
    AppendHtml(out, std::string_view(database.path).substr(database.folderLength));
    out += "<td>";
    out += KindText(database);
    out += "<td>";
    out += SizeText(database.size);
    out += "<td>";
    out += DatabaseStateText(database.state);
    out += "<td>";
    const std::string day = DayText(database.deleteFromDay);
    out += day.empty() ? "nenhuma" : day;
    if (list == DatabaseList::WillDelete && database.deleteFromDay != kNoDay && database.deleteFromDay <= today) {
      out += " (vencida)";
    }
    out += '\n';
  }
  out += "</tbody>\n</table>\n";
}

// A table's start: the byte-order mark spreadsheet programs need to read
// UTF-8, then the header line; with room for `rows` bytes of rows after it.
std::string CsvHead(std::initializer_list<const char*> columns, char separator, std::size_t rows) {
  std::string csv = "\xEF\xBB\xBF";
  csv.reserve(256 + rows);
  for (const char* column : columns) {
    if (csv.size() > 3) csv += separator;
    csv += column;
  }
  csv += "\r\n";
  return csv;
}

bool AnyVersion(const std::vector<FleetRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const FleetRow& row) { return row.report && !row.report->toolVersion().empty(); });
}

// How many machines each build's reports come from, the most first; a
// report that predates the version is counted as unknown.
std::string VersionLine(const std::vector<FleetRow>& rows) {
  std::map<std::string_view, int> machines;
  for (const FleetRow& row : rows) {
    if (row.report && row.state != FleetState::OtherMachine) ++machines[VersionText(row)];
  }
  std::vector<std::pair<std::string_view, int>> order(machines.begin(), machines.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line = "<p class=\"versions\">M\xC3\xA1quinas por vers\xC3\xA3o:";
  for (std::size_t i = 0; i < order.size(); ++i) {
    line += i == 0 ? " " : "; ";
    AppendHtml(line, order[i].first);
    line += ": <b>" + std::to_string(order[i].second) + "</b>";
  }
  return line + "</p>\n";
}

std::string ExpectedLine(const StateCounts& expected) {
  int total = 0;
  for (int count : expected) total += count;
  std::string line = "<p class=\"expected\">M\xC3\xA1quinas esperadas: <b>" + std::to_string(total) + "</b>";
  const char* between = " (";
  for (int i = 0; i < kFleetStateCount; ++i) {
    if (expected[i] == 0) continue;
    line += between;
    line += Html(StateText(static_cast<FleetState>(i))) + ": " + std::to_string(expected[i]);
    between = "; ";
  }
  if (*between == ';') line += ")";
  return line + ". Relat\xC3\xB3rios de m\xC3\xA1quinas fora da lista t\xC3\xAAm uma nota.</p>\n";
}

// Each machine's total of what the purges its reports list take: every
// file of each retired folder, not only its databases. Nothing where no
// report says.
std::string PurgeTotals(const std::vector<FleetRow>& rows) {
  std::string table;
  std::size_t machines = 0;
  for (const FleetRow& row : rows) {
    if (!row.report || row.state == FleetState::OtherMachine) continue;
    bool counted = false;
    for (const KeptReport* report : {row.report.get(), row.runReport()}) {
      if (report == nullptr || report->purgeFiles() < 0) continue;
      table += "<tr><td>";
      AppendHtml(table, report->machine());
      table += "<td>";
      table += report->plan() ? "a excluir (pr\xC3\xA9via)"
                              : "exclu\xC3\xAD"
                                "das (execu\xC3\xA7\xC3\xA3o)";
      table += "<td>" + std::to_string(report->purges()) + "<td>" + std::to_string(report->purgeFiles()) + "<td>" +
               SizeText(report->purgeBytes()) + "<td>";
      AppendHtml(table, report->endedUtc());
      table += '\n';
      counted = true;
    }
    machines += counted ? 1 : 0;
  }
  if (machines == 0) return {};
  return "<h2>Arquivos que a exclus\xC3\xA3o de pastas retiradas leva, por m\xC3\xA1quina: " +
         std::to_string(machines) +
         "</h2>\n<p class=\"note\">Todos os arquivos das pastas, n\xC3\xA3o s\xC3\xB3 os bancos de "
         "dados.</p>\n<table class=\"purges\">\n<thead><tr><th>M\xC3\xA1quina</th><th>Exclus\xC3\xA3o</th>"
         "<th>Pastas</th><th>Arquivos</th><th>Tamanho</th><th>Relat\xC3\xB3rio (UTC)</th></tr></thead>\n<tbody>\n" +
         table + "</tbody>\n</table>\n";
}

}  // namespace

std::vector<DatabaseRow> DatabaseRows(const std::vector<FleetRow>& rows) {
  std::vector<DatabaseRow> out;
  for (const FleetRow& row : rows) {
    // A report in another machine's name says nothing of the machine it names.
    if (!row.report || row.state == FleetState::OtherMachine) continue;
    for (const DatabaseItem& database : row.report->databases()) {
      DatabaseList list = DatabaseList::WillDelete;
      if (database.state == DatabaseState::Deleted || database.state == DatabaseState::NotDeleted) {
        list = DatabaseList::DeletedByRun;
      } else if (database.state == DatabaseState::Kept && database.deleteFromDay == kNoDay) {
        list = DatabaseList::NoDeleteDate;
      }
      // Where a preview counts, what a run deleted comes from the run's
      // report below: a preview never replaces it.
      if (list == DatabaseList::DeletedByRun && row.runReport()) continue;
      out.push_back({list, &row, row.report.get(), &database});
    }
    if (!row.runReport()) continue;
    for (const DatabaseItem& database : row.runReport()->databases()) {
      if (database.state == DatabaseState::Deleted || database.state == DatabaseState::NotDeleted) {
        out.push_back({DatabaseList::DeletedByRun, &row, row.runReport(), &database});
      }
    }
  }
  // A preview's "would be deleted" without a date goes now: before any day.
  const auto order = [](const DatabaseRow& e) {
    const bool failed = e.database->state == DatabaseState::NotDeleted;
    return std::make_tuple(e.list, !failed, e.database->deleteFromDay, e.report->machine(),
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

namespace {

// The page's head: its style, with each shown state's colour once, not in
// every row of a page of thousands.
std::string PageHead(const StateCounts& counts) {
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
      "th{background:#eee}\n"
      // The state is the fourth cell of a machine's row; the time and the
      // exit code, the second and the fifth.
      "table.machines td:nth-child(4){color:#fff;font-weight:bold;min-width:11em}\n"
      "table.machines td:nth-child(2){white-space:nowrap}table.machines td:nth-child(5){text-align:right}\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    if (!Shown(kStatesAsNumbered[i], counts)) continue;
    page += "td.s" + std::to_string(i) + "{background:" + Colour(kStatesAsNumbered[i]) + "}";
  }
  page += "\n</style>\n</head>\n<body>\n<h1>fbsweep: resumo das m\xC3\xA1quinas</h1>\n";
  return page;
}

// The databases of retired folders, counted by the list they are in.
struct DatabaseTally {
  std::size_t willDelete = 0, due = 0, deleted = 0, notDeleted = 0, noDate = 0;
};

DatabaseTally TallyDatabases(const std::vector<DatabaseRow>& databases, std::int32_t today) {
  DatabaseTally t;
  for (const DatabaseRow& entry : databases) {
    t.willDelete += entry.list == DatabaseList::WillDelete ? 1 : 0;
    t.due += entry.list == DatabaseList::WillDelete && entry.database->deleteFromDay <= today ? 1 : 0;
    t.deleted += entry.database->state == DatabaseState::Deleted ? 1 : 0;
    t.notDeleted += entry.database->state == DatabaseState::NotDeleted ? 1 : 0;
    t.noDate += entry.list == DatabaseList::NoDeleteDate ? 1 : 0;
  }
  return t;
}

// When the page was made, and each shown state's count.
void AppendSummary(std::string& page, const std::string& generatedUtc, int staleDays, const StateCounts& counts) {
  page +=
      "<p class=\"note\">Gerado em " + Html(generatedUtc) +
      " com o relat\xC3\xB3rio que vale de cada m\xC3\xA1quina; " +
      "sem relat\xC3\xB3rio recente: nenhum nos \xC3\xBAltimos " + std::to_string(staleDays) +
      " dias; data no futuro: um relat\xC3\xB3rio datado depois desta p\xC3\xA1gina (rel\xC3\xB3gio adiantado).</p>\n";
  page += "<ul class=\"counts\">\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    if (!Shown(state, counts)) continue;
    page += "<li style=\"border-color:" + std::string(Colour(state)) + "\"><b>" + std::to_string(counts[i]) + "</b>" +
            Html(StateText(state)) + "</li>\n";
  }
  page += "</ul>\n";
}

// The one line that counts the databases of retired folders.
void AppendDatabaseLine(std::string& page, const DatabaseTally& t) {
  page += "<p class=\"databases\">Bancos de dados em pastas retiradas: <b>" + std::to_string(t.willDelete) +
          "</b> a excluir (" + std::to_string(t.due) + " com a data j\xC3\xA1 vencida), <b>" +
          std::to_string(t.deleted) +
          "</b> exclu\xC3\xAD"
          "dos, <b>" +
          std::to_string(t.notDeleted) +
          "</b> n\xC3\xA3o exclu\xC3\xAD"
          "dos (a exclus\xC3\xA3o falhou), <b>" +
          std::to_string(t.noDate) + "</b> sem data de exclus\xC3\xA3o.</p>\n";
}

// The sections of databases: what a run will delete, what one deleted, and
// what no run deletes, with the purge's totals.
void AppendDatabaseSections(std::string& page, const std::vector<FleetRow>& rows,
                            const std::vector<DatabaseRow>& databases, const DatabaseTally& t, std::int32_t today) {
  // What a run deletes is data nobody gets back: it stands in the open, the
  // soonest first.
  page += "<h2>Bancos de dados que uma execu\xC3\xA7\xC3\xA3o vai excluir: " + std::to_string(t.willDelete) + "</h2>\n";
  page +=
      "<p class=\"note\">Da data em diante, a primeira execu\xC3\xA7\xC3\xA3o exclui a pasta retirada com "
      "tudo o que ela guarda; copie antes o que ainda for preciso. A p\xC3\xA1gina usa s\xC3\xB3 o "
      "relat\xC3\xB3rio mais recente de cada m\xC3\xA1quina e, para o que foi exclu\xC3\xAD"
      "do, o da sua execu\xC3\xA7\xC3\xA3o mais recente: um banco exclu\xC3\xAD"
      "do aparece aqui enquanto "
      "o relat\xC3\xB3rio da execu\xC3\xA7\xC3\xA3o que o excluiu for o mais recente das execu\xC3\xA7\xC3\xB5"
      "es dela; uma pr\xC3\xA9via posterior n\xC3\xA3o o esconde.</p>\n";
  if (t.willDelete == 0) {
    page += "<p>Nenhum.</p>\n";
  } else {
    AppendDatabaseTable(page, databases, DatabaseList::WillDelete, today);
  }
  page +=
      "<h2>Bancos de dados com a data vencida que uma execu\xC3\xA7\xC3\xA3o excluiu: " + std::to_string(t.deleted) +
      " (n\xC3\xA3o exclu\xC3\xAD"
      "dos: " +
      std::to_string(t.notDeleted) + ")</h2>\n";
  if (t.deleted + t.notDeleted == 0) {
    page += "<p>Nenhum.</p>\n";
  } else {
    AppendDatabaseTable(page, databases, DatabaseList::DeletedByRun, today);
  }
  page += PurgeTotals(rows);
  if (t.noDate > 0) {
    page += "<h2>Bancos de dados em pastas que nenhuma execu\xC3\xA7\xC3\xA3o exclui: " + std::to_string(t.noDate) +
            "</h2>\n<p class=\"note\">Uma retirada inacabada: fica para uma pessoa.</p>\n";
    AppendDatabaseTable(page, databases, DatabaseList::NoDeleteDate, today);
  }
}

// The machines someone has to look at, in the open.
void AppendAttention(std::string& page, const std::vector<FleetRow>& rows, bool versions) {
  // At fleet size the clean machines are nearly all of them: they are
  // counted above and named only in a section a reader opens, so the page
  // starts with what someone has to do.
  std::size_t attention = 0;
  for (const FleetRow& row : rows) {
    attention += NeedsAttention(row.state) ? 1 : 0;
  }
  page += "<h2>Precisam de aten\xC3\xA7\xC3\xA3o: " + std::to_string(attention) + "</h2>\n";
  if (attention == 0) {
    page += "<p>Nenhuma m\xC3\xA1quina.</p>\n";
  } else {
    page += TableHead(versions);
    for (const FleetRow& row : rows) {
      if (NeedsAttention(row.state)) AppendTableRow(page, row, versions);
    }
    page += "</tbody>\n</table>\n";
  }
}

// The machines nobody has to act on, each group in a closed section.
void AppendClosedSections(std::string& page, const std::vector<FleetRow>& rows, bool versions,
                          const StateCounts& counts, bool expected) {
  std::size_t working = 0;
  for (const FleetRow& row : rows) {
    working += row.state == FleetState::Pending || row.state == FleetState::Busy ? 1 : 0;
  }
  page += "<details>\n<summary>Em andamento: " + std::to_string(working) + "</summary>\n";
  if (working > 0) {
    page += TableHead(versions);
    for (const FleetRow& row : rows) {
      if (row.state == FleetState::Pending || row.state == FleetState::Busy) AppendTableRow(page, row, versions);
    }
    page += "</tbody>\n</table>\n";
  }
  page += "</details>\n";
  // Kept on purpose by a hold file: nobody has to act, so it stays closed.
  if (const int held = counts[static_cast<int>(FleetState::Held)]; held > 0) {
    page +=
        "<details>\n<summary>Mantidas (fbsweep.hold): " + std::to_string(held) + "</summary>\n" + TableHead(versions);
    for (const FleetRow& row : rows) {
      if (row.state == FleetState::Held) AppendTableRow(page, row, versions);
    }
    page += "</tbody>\n</table>\n</details>\n";
  }
  page += "<details>\n<summary>Limpas: " + std::to_string(counts[static_cast<int>(FleetState::Clean)]) +
          "</summary>\n<p class=\"clean\">";
  bool first = true;
  for (const FleetRow& row : rows) {
    if (row.state != FleetState::Clean) continue;
    if (!first) page += ", ";
    AppendHtml(page, row.report->machine());
    first = false;
  }
  page += "</p>\n</details>\n";
  // Only where a list of expected machines was given: a section of its
  // own, closed, so a page of a large campaign stays small.
  if (expected) {
    page +=
        "<details>\n<summary>Nunca reportou: " + std::to_string(counts[static_cast<int>(FleetState::NeverReported)]) +
        "</summary>\n<p class=\"note\">M\xC3\xA1quinas da lista de esperadas sem nenhum arquivo na pasta de "
        "relat\xC3\xB3rios.</p>\n<p class=\"clean\">";
    bool firstName = true;
    for (const FleetRow& row : rows) {
      if (row.state != FleetState::NeverReported) continue;
      if (!firstName) page += ", ";
      AppendHtml(page, row.machine());
      firstName = false;
    }
    page += "</p>\n</details>\n";
  }
}

}  // namespace

std::string FleetHtml(const std::vector<FleetRow>& rows, const std::string& generatedUtc, int staleDays,
                      const std::vector<HistoryPoint>& history, const std::optional<StateCounts>& expected) {
  const auto counts = Counts(rows);
  const bool versions = AnyVersion(rows);
  std::string page = PageHead(counts);
  const std::vector<DatabaseRow> databases = DatabaseRows(rows);
  const std::int32_t today = static_cast<std::int32_t>(ParseUtc(generatedUtc).value_or(0) / 86400);
  const DatabaseTally tally = TallyDatabases(databases, today);
  AppendSummary(page, generatedUtc, staleDays, counts);
  if (expected) page += ExpectedLine(*expected);
  if (versions) page += VersionLine(rows);
  AppendDatabaseLine(page, tally);
  page += "<div class=\"charts\">\n" + Chart(counts) + HistoryChart(history) + "</div>\n";
  page.reserve(page.size() + rows.size() * 40 + databases.size() * 120);
  AppendAttention(page, rows, versions);
  AppendDatabaseSections(page, rows, databases, tally, today);
  AppendClosedSections(page, rows, versions, counts, expected.has_value());
  page += "</body>\n</html>\n";
  return page;
}

namespace {

// One machine's line of the CSV; `cell` is the scratch text its lists are
// joined in.
void AppendCsvRow(std::string& csv, std::string& cell, const FleetRow& row, char separator, bool versions,
                  bool expected) {
  const auto items = [&](auto each) {
    each(CsvItems(cell));
    AppendCsv(csv, cell);
    csv += separator;
  };
  const KeptReport* report = row.report.get();
  if (report != nullptr) {
    AppendCsv(csv, report->machine());
    csv += separator;
    AppendCsv(csv, report->endedUtc());
    csv += separator;
    AppendCsv(csv, report->mode());
  } else {
    AppendCsv(csv, row.machine());
    csv += separator;
    csv += separator;
  }
  csv += separator;
  csv += StateCode(row.state);
  csv += separator;
  AppendCsv(csv, StateText(row.state));
  csv += separator;
  if (report != nullptr) csv += std::to_string(report->exitCode());
  csv += separator;
  items([&](CsvItems&& to) { EachRemoved(row, to); });
  items([&](CsvItems&& to) { EachRemain(row, to); });
  items([&](CsvItems&& to) { EachLeftover(row, to); });
  items([&](CsvItems&& to) {
    if (report != nullptr) EachText(report->notEnded(), "", to);
  });
  items([&](CsvItems&& to) {
    if (report != nullptr) EachText(report->processesKept(), "", to);
  });
  items([&](CsvItems&& to) { EachText(row.notes(), "", to); });
  AppendCsv(csv, row.owner().value_or(""));
  csv += separator;
  if (row.state != FleetState::NeverReported) AppendCsv(csv, row.file());
  csv += separator;
  AppendCsv(csv, row.reason());
  if (versions) {
    csv += separator;
    AppendCsv(csv, VersionText(row));
  }
  if (expected) {
    csv += separator;
    if (row.expected) csv += *row.expected ? "sim" : "nao";
  }
  csv += "\r\n";
}

}  // namespace

std::string FleetCsv(const std::vector<FleetRow>& rows, char separator, bool expected) {
  // About a row's size, so the text is grown once rather than doubled time
  // after time.
  std::string csv = CsvHead({"maquina", "ultimo_relatorio_utc", "modo", "estado", "situacao", "codigo_saida",
                             "removido", "restante", "sobras", "processos_nao_encerrados", "processos_mantidos",
                             "observacoes", "dono_do_arquivo", "arquivo", "motivo"},
                            separator, rows.size() * 300);
  // Columns that later reports and options bring, last, so that scripts
  // that read the others by place read them as before.
  const bool versions = AnyVersion(rows);
  if (versions || expected) {
    csv.resize(csv.size() - 2);
    if (versions) csv += std::string(1, separator) + "versao";
    if (expected) csv += std::string(1, separator) + "na_lista";
    csv += "\r\n";
  }
  std::string cell;
  for (const FleetRow& row : rows) AppendCsvRow(csv, cell, row, separator, versions, expected);
  return csv;
}

std::string FleetDatabasesCsv(const std::vector<FleetRow>& rows, char separator) {
  const std::vector<DatabaseRow> databases = DatabaseRows(rows);
  std::string csv = CsvHead({"maquina", "caminho", "tipo", "tamanho_bytes", "ultima_gravacao_utc", "estado", "situacao",
                             "exclusao_a_partir_de", "lista", "relatorio_utc", "arquivo"},
                            separator, databases.size() * 200);
  for (const DatabaseRow& entry : databases) {
    const DatabaseItem& database = *entry.database;
    const KeptReport& report = *entry.report;
    AppendCsv(csv, report.machine());
    csv += separator;
    AppendCsv(csv, database.path);
    csv += separator;
    csv += database.backup ? "backup" : "database";
    csv += separator;
    if (database.size >= 0) csv += std::to_string(database.size);
    csv += separator;
    if (database.lastWriteSeconds != kNoTime) csv += UtcText(database.lastWriteSeconds);
    csv += separator;
    csv += DatabaseStateCode(database.state);
    csv += separator;
    AppendCsv(csv, DatabaseStateText(database.state));
    csv += separator;
    csv += DayText(database.deleteFromDay);
    csv += separator;
    csv += ListCode(entry.list);
    csv += separator;
    AppendCsv(csv, report.endedUtc());
    csv += separator;
    AppendCsv(csv, report.file());
    csv += "\r\n";
  }
  return csv;
}

}  // namespace fleet
