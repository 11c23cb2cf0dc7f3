#pragma once
// The campaign over time: each page's counts per state with its time, kept
// in a small CSV that every run appends to, so a page can draw how the
// fleet moved day by day.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/FleetSummary.h"

namespace fleet {

struct HistoryPoint {
  std::int64_t seconds = 0;  // when the page was made, since 1970-01-01 UTC
  std::array<int, kFleetStateCount> counts{};
};

// The points of a history file, oldest first. Columns are found by their
// header names, so a file begun by an older version (fewer states) still
// reads; a line that is no point is skipped. Nothing when the text is not
// a history at all (its first line is not the header's), so that a wrong
// file is never overwritten.
std::optional<std::vector<HistoryPoint>> ReadHistory(std::string_view text);

// The whole file: the header and one line per point, CR LF.
std::string HistoryText(const std::vector<HistoryPoint>& points);

// The last point of each UTC day, at most the newest `days`, oldest first:
// what the page's chart draws.
std::vector<HistoryPoint> DailyPoints(std::vector<HistoryPoint> points, std::size_t days);

}  // namespace fleet
