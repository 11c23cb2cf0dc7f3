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

// A history gains a line a page. Past this size its older lines are thinned
// (ThinHistory), so that a page every few minutes for years stays readable.
inline constexpr std::size_t kLargestHistory = 4 * 1024 * 1024;
// What is read: more than the cap, so that a file an older version left a
// line past it is still read (and thinned), and never unbounded.
inline constexpr std::size_t kLargestHistoryRead = 2 * kLargestHistory;

// The points of a history file, oldest first. Columns are found by their
// header names, so a file begun by an older version (fewer states) still
// reads; a line that is no point is skipped. Nothing when the text is not
// a history at all (its first line is not the header's), so that a wrong
// file is never overwritten.
std::optional<std::vector<HistoryPoint>> ReadHistory(std::string_view text);

// The whole file: the header and one line per point, CR LF.
std::string HistoryText(const std::vector<HistoryPoint>& points);
// Its size, without making it.
std::size_t HistoryTextSize(const std::vector<HistoryPoint>& points);

// The last point of each UTC day, at most the newest `days`, oldest first:
// what the page's chart draws (kChartDays of them).
inline constexpr std::size_t kChartDays = 366;
std::vector<HistoryPoint> DailyPoints(std::vector<HistoryPoint> points, std::size_t days);

// What ThinHistory had to do, the least first.
enum class HistoryThinning {
  None,
  Daily,    // older lines kept one a day (the day's last, which the chart draws)
  Weekly,   // and lines older than the chart kept one a week
  Dropped,  // and still the oldest lines dropped
};

// Brings `points` within `budget` bytes of HistoryText, losing what the chart
// draws last: lines older than a month become the day's last line, then
// those of every day but the newest, then lines older than the chart's year
// become one a week; only then are the oldest dropped. The newest point
// always stays. Sorts `points` by time.
HistoryThinning ThinHistory(std::vector<HistoryPoint>& points, std::size_t budget);

}  // namespace fleet
