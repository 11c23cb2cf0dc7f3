#include "fleet/FleetHistory.h"

#include <algorithm>

#include "fleet/FleetPage.h"

namespace fleet {

namespace {

constexpr std::string_view kTimeColumn = "data_utc";

std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells(1);
  for (char c : line) {
    if (c == ',') {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

std::int64_t DayOf(std::int64_t seconds) { return (seconds >= 0 ? seconds : seconds - 86399) / 86400; }

std::int64_t WeekOf(std::int64_t seconds) {
  const std::int64_t day = DayOf(seconds);
  return (day >= 0 ? day : day - 6) / 7;
}

// The states a history's columns count, in their order: the states added
// later only where some point counts a machine in them, so that a history
// without them is written as before.
std::vector<FleetState> Columns(const std::vector<HistoryPoint>& points) {
  std::vector<FleetState> columns;
  for (const FleetState state : kStatesAsNumbered) {
    const bool counted = std::any_of(points.begin(), points.end(), [&](const HistoryPoint& point) {
      return point.counts[static_cast<int>(state)] > 0;
    });
    if (!ShownOnlyWhenPresent(state) || counted) columns.push_back(state);
  }
  return columns;
}

std::size_t LineSize(const HistoryPoint& point, const std::vector<FleetState>& columns) {
  std::size_t size = UtcText(point.seconds).size() + 2;  // and CR LF
  for (const FleetState state : columns) size += 1 + std::to_string(point.counts[static_cast<int>(state)]).size();
  return size;
}

// Keeps, of the points before `before` (seconds), the last of each period
// that `period` names; the rest as they are. `points` is in time order.
template <typename Period>
void KeepLastOfEach(std::vector<HistoryPoint>& points, std::int64_t before, Period period) {
  std::vector<HistoryPoint> kept;
  kept.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const HistoryPoint& point = points[i];
    const bool older = point.seconds < before;
    const bool lastOfPeriod = i + 1 == points.size() || points[i + 1].seconds >= before ||
                              period(points[i + 1].seconds) != period(point.seconds);
    if (!older || lastOfPeriod) kept.push_back(point);
  }
  points = std::move(kept);
}

std::optional<int> Count(const std::string& cell) {
  if (cell.empty() || cell.size() > 9 || cell.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(cell);
}

}  // namespace

std::optional<std::vector<HistoryPoint>> ReadHistory(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<HistoryPoint> points;
  std::vector<int> columns;  // the state of each column; -1 for the time, -2 for one not known
  size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string> cells = Cells(text.substr(at, end - at));
    at = end + 1;
    if (header) {
      if (cells.front() != kTimeColumn) return std::nullopt;
      for (const std::string& cell : cells) {
        int column = cell == kTimeColumn ? -1 : -2;
        for (int i = 0; i < kFleetStateCount; ++i) {
          if (cell == StateCode(static_cast<FleetState>(i))) column = i;
        }
        columns.push_back(column);
      }
      header = false;
      continue;
    }
    if (cells.size() != columns.size()) continue;
    HistoryPoint point;
    bool whole = true;
    for (size_t i = 0; i < cells.size() && whole; ++i) {
      if (columns[i] == -1) {
        const auto seconds = ParseUtc(cells[i]);
        whole = seconds.has_value();
        if (seconds) point.seconds = *seconds;
      } else if (columns[i] >= 0) {
        const auto count = Count(cells[i]);
        whole = count.has_value();
        if (count) point.counts[columns[i]] = *count;
      }
    }
    if (whole) points.push_back(point);
  }
  if (header && !text.empty()) return std::nullopt;
  return points;
}

std::string HistoryText(const std::vector<HistoryPoint>& points) {
  const std::vector<FleetState> columns = Columns(points);
  std::string text(kTimeColumn);
  for (const FleetState state : columns) text += std::string(",") + StateCode(state);
  text += "\r\n";
  for (const HistoryPoint& point : points) {
    text += UtcText(point.seconds);
    for (const FleetState state : columns) {
      text += ',';
      text += std::to_string(point.counts[static_cast<int>(state)]);
    }
    text += "\r\n";
  }
  return text;
}

std::size_t HistoryTextSize(const std::vector<HistoryPoint>& points) {
  const std::vector<FleetState> columns = Columns(points);
  std::size_t size = kTimeColumn.size() + 2;
  for (const FleetState state : columns) size += 1 + std::string_view(StateCode(state)).size();
  for (const HistoryPoint& point : points) size += LineSize(point, columns);
  return size;
}

HistoryThinning ThinHistory(std::vector<HistoryPoint>& points, std::size_t budget) {
  if (HistoryTextSize(points) <= budget || points.empty()) return HistoryThinning::None;
  std::stable_sort(points.begin(), points.end(),
                   [](const HistoryPoint& a, const HistoryPoint& b) { return a.seconds < b.seconds; });
  const std::int64_t newest = points.back().seconds;
  // The chart draws each day's last line: keeping only that one of older
  // days changes nothing it shows.
  KeepLastOfEach(points, newest - 31 * 86400, DayOf);
  if (HistoryTextSize(points) <= budget) return HistoryThinning::Daily;
  KeepLastOfEach(points, DayOf(newest) * 86400, DayOf);
  if (HistoryTextSize(points) <= budget) return HistoryThinning::Daily;
  // Older than the chart's first day, one line a week still shows the
  // campaign's course to a script that reads the file.
  const std::vector<HistoryPoint> chart = DailyPoints(points, kChartDays);
  KeepLastOfEach(points, DayOf(chart.front().seconds) * 86400, WeekOf);
  std::size_t size = HistoryTextSize(points);
  if (size <= budget) return HistoryThinning::Weekly;
  size_t drop = 0;
  const std::vector<FleetState> columns = Columns(points);
  while (drop + 1 < points.size() && size > budget) size -= LineSize(points[drop++], columns);
  points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(drop));
  return HistoryThinning::Dropped;
}

std::vector<HistoryPoint> DailyPoints(std::vector<HistoryPoint> points, std::size_t days) {
  // A clock set back between two pages must not draw the line backwards.
  std::stable_sort(points.begin(), points.end(),
                   [](const HistoryPoint& a, const HistoryPoint& b) { return a.seconds < b.seconds; });
  std::vector<HistoryPoint> daily;
  for (const HistoryPoint& point : points) {
    if (!daily.empty() && DayOf(daily.back().seconds) == DayOf(point.seconds)) {
      if (point.seconds >= daily.back().seconds) daily.back() = point;
    } else {
      daily.push_back(point);
    }
  }
  if (daily.size() > days) daily.erase(daily.begin(), daily.end() - static_cast<std::ptrdiff_t>(days));
  return daily;
}

}  // namespace fleet
