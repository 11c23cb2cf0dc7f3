#pragma once
// The summary written out: one self-contained HTML page (inline style and
// chart, no script, nothing fetched) and the same table as CSV.
#include <string>
#include <vector>

#include "fleet/FleetSummary.h"

namespace fleet {

// `generatedUtc` and `staleDays` are said on the page.
std::string FleetHtml(const std::vector<FleetRow>& rows, const std::string& generatedUtc, int staleDays);

// RFC 4180: a header line, one line per row, CR LF; UTF-8 with a
// byte-order mark, which spreadsheet programs need to see the text as UTF-8.
std::string FleetCsv(const std::vector<FleetRow>& rows);

// "2026-12-15T08:15:41Z" for seconds since 1970-01-01 UTC.
std::string UtcText(std::int64_t seconds);

}  // namespace fleet
