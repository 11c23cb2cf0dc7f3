#include "fleet/FleetPage.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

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
// a report's text; a spreadsheet would run a cell that starts like a formula,
// so such a cell is kept as text with a leading apostrophe (the usual guard).
std::string Csv(const std::string& text) {
  std::string value = Printable(text);
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
    value.insert(0, 1, '\'');
  if (value.find_first_of(",\"") == std::string::npos) return value;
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
    case FleetState::Failed: return "#d35400";
    case FleetState::Unreadable: return "#8e44ad";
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

std::vector<std::string> Remains(const FleetRow& row) {
  if (!row.report) return {};
  if (!row.report->remains) return {"n\xC3\xA3o informado (vers\xC3\xA3o " +
                                    std::to_string(row.report->schemaVersion) + " do relat\xC3\xB3rio)"};
  if (row.report->remains->empty()) return {"nada"};
  return *row.report->remains;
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
  std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(kLabelWidth + kBarWidth + 60) +
                    "\" height=\"" + std::to_string(kRow * kFleetStateCount + 10) +
                    "\" role=\"img\" aria-label=\"M\xC3\xA1quinas por estado\">\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    const int y = 5 + i * kRow;
    const int width = counts[i] * kBarWidth / most;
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

}  // namespace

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

std::string FleetHtml(const std::vector<FleetRow>& rows, const std::string& generatedUtc, int staleDays) {
  const auto counts = Counts(rows);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the inline style may load or run, whatever a report holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>fbsweep: resumo das m\xC3\xA1quinas</title>\n<style>\n"
      "body{font-family:Segoe UI,Arial,sans-serif;margin:24px;color:#222}\n"
      "h1{font-size:22px;margin:0 0 4px}p.note{color:#555;margin:0 0 16px}\n"
      "ul.counts{list-style:none;padding:0;margin:0 0 12px;display:flex;flex-wrap:wrap;gap:8px}\n"
      "ul.counts li{border-left:6px solid;padding:4px 10px;background:#f5f5f5}\n"
      "ul.counts b{font-size:20px;margin-right:6px}\n"
      "svg.chart text{font-size:13px;fill:#222}\n"
      "table{border-collapse:collapse;margin-top:16px;font-size:13px}\n"
      "th,td{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:top}\n"
      "th{background:#eee}td.state{color:#fff;font-weight:bold;min-width:11em}\n"
      "td.state span{font-weight:normal}td.time{white-space:nowrap}td.code{text-align:right}\n"
      "</style>\n</head>\n<body>\n<h1>fbsweep: resumo das m\xC3\xA1quinas</h1>\n";
  page += "<p class=\"note\">Gerado em " + Html(generatedUtc) + " com o relat\xC3\xB3rio mais recente de cada m\xC3\xA1quina; " +
          "sem relat\xC3\xB3rio recente: nenhum nos \xC3\xBAltimos " + std::to_string(staleDays) + " dias.</p>\n";
  page += "<ul class=\"counts\">\n";
  for (int i = 0; i < kFleetStateCount; ++i) {
    const auto state = static_cast<FleetState>(i);
    page += "<li style=\"border-color:" + std::string(Colour(state)) + "\"><b>" + std::to_string(counts[i]) +
            "</b>" + Html(StateText(state)) + "</li>\n";
  }
  page += "</ul>\n" + Chart(counts);
  page +=
      "<table>\n<thead><tr><th>M\xC3\xA1quina</th><th>\xC3\x9Altimo relat\xC3\xB3rio (UTC)</th><th>Modo</th>"
      "<th>Estado</th><th>C\xC3\xB3" "digo de sa\xC3\xAD" "da</th><th>Removido (na pr\xC3\xA9via: a remover)</th>"
      "<th>Restante</th><th>Arquivo</th></tr></thead>\n<tbody>\n";
  for (const FleetRow& row : rows) {
    std::string state = Html(StateText(row.state));
    if (!row.report) state += "<br><span>" + Html(row.reason) + "</span>";
    page += "<tr><td>" + (row.report ? Html(row.report->machine) : std::string()) + "</td><td class=\"time\">" +
            (row.report ? Html(row.report->endedUtc) : std::string()) + "</td><td>" + ModeText(row) +
            "</td><td class=\"state\" style=\"background:" + Colour(row.state) + "\">" + state +
            "</td><td class=\"code\">" + (row.report ? std::to_string(row.report->exitCode) : std::string()) +
            "</td><td>" + HtmlList(Removed(row)) + "</td><td>" + HtmlList(Remains(row)) + "</td><td>" +
            Html(row.file) + (row.reports > 1 ? " (" + std::to_string(row.reports) + " relat\xC3\xB3rios)" : "") +
            "</td></tr>\n";
  }
  page += "</tbody>\n</table>\n</body>\n</html>\n";
  return page;
}

std::string FleetCsv(const std::vector<FleetRow>& rows) {
  std::string csv =
      "\xEF\xBB\xBFmaquina,ultimo_relatorio_utc,modo,estado,situacao,codigo_saida,removido,restante,arquivo,motivo\r\n";
  for (const FleetRow& row : rows) {
    const bool known = row.report.has_value();
    csv += Csv(known ? row.report->machine : "") + "," + Csv(known ? row.report->endedUtc : "") + "," +
           Csv(known ? row.report->mode : "") + "," + StateCode(row.state) + "," + Csv(StateText(row.state)) + "," +
           (known ? std::to_string(row.report->exitCode) : "") + "," + Csv(Joined(Removed(row), "; ")) + "," +
           Csv(Joined(Remains(row), "; ")) + "," + Csv(row.file) + "," + Csv(row.reason) + "\r\n";
  }
  return csv;
}

}  // namespace fleet
