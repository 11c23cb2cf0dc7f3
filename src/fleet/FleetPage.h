#pragma once
// The summary written out: one self-contained HTML page (inline style and
// charts, no script, nothing fetched) and the whole table as CSV.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fleet/FleetHistory.h"
#include "fleet/FleetSummary.h"

namespace fleet {

// `generatedUtc` and `staleDays` are said on the page; `history`, when it
// holds points, is drawn as the campaign's chart.
// `expected`, where a list of expected machines was given, holds how many of
// them are in each state.
using StateCounts = std::array<int, kFleetStateCount>;
std::string FleetHtml(const std::vector<FleetRow>& rows, const std::string& generatedUtc, int staleDays,
                      const std::vector<HistoryPoint>& history = {},
                      const std::optional<StateCounts>& expected = std::nullopt);

// RFC 4180 with `separator` between cells (';' is what Excel in Portuguese
// splits on, ',' what scripts expect): a header line, one line per row,
// CR LF; UTF-8 with a byte-order mark, which spreadsheet programs need to
// see the text as UTF-8.
// `expected`: a list of expected machines was given, and each row says
// whether its machine is on it (column `na_lista`).
std::string FleetCsv(const std::vector<FleetRow>& rows, char separator = ';', bool expected = false);

// The databases of each machine's report that counts, in the page's three
// lists: those a run will delete, soonest first (a preview's "would be
// deleted" and dates already passed first of all); those a run deleted or
// failed to delete (the failures first); and those in a folder no run
// deletes. Reports in another machine's name list none.
enum class DatabaseList { WillDelete, DeletedByRun, NoDeleteDate };
struct DatabaseRow {
  DatabaseList list;
  const FleetRow* row;
  const KeptReport* report;  // the row's report, or its run report for what a run deleted
  const DatabaseItem* database;
};
std::vector<DatabaseRow> DatabaseRows(const std::vector<FleetRow>& rows);

// The same rows as CSV, one line per database, with the same separator,
// quoting and formula guard as FleetCsv.
std::string FleetDatabasesCsv(const std::vector<FleetRow>& rows, char separator = ';');

// "2026-12-15T08:15:41Z" for seconds since 1970-01-01 UTC.
std::string UtcText(std::int64_t seconds);

}  // namespace fleet
