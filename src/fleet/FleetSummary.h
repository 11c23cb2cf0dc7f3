#pragma once
// The fleet at a glance: the newest report of each machine in a folder, and
// the state that report puts the machine in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fleet/FleetReport.h"

namespace fleet {

// In the order a person works through them: what needs someone first.
enum class FleetState { NeedsPerson, Failed, Unreadable, Stale, Pending, Busy, Clean };
inline constexpr int kFleetStateCount = 7;

// A stable name for scripts ("needsPerson", ...) and the words for people.
const char* StateCode(FleetState state);
const char* StateText(FleetState state);

// A file of the reports folder: its name and its bytes, or why it could not
// be read.
struct ReportFile {
  std::string name;  // UTF-8
  std::optional<std::string> bytes;
  std::string error;
};

// One line of the summary: a machine with its newest report, or a file
// that is no report.
struct FleetRow {
  FleetState state = FleetState::Unreadable;
  std::string file;    // the file the row comes from
  std::string reason;  // Unreadable: why
  std::optional<MachineReport> report;
  int reports = 0;  // how many reports of this machine the folder holds
};

struct FleetOptions {
  std::int64_t nowSeconds = 0;  // seconds since 1970-01-01 UTC
  int staleDays = 7;            // a newest report older than this makes the machine stale
};

// The state one report puts its machine in, stale reports aside.
FleetState StateOf(const MachineReport& report);

// Every file read: the newest report per machine (names compared as
// Windows compares computer names, letter case aside), each unreadable file
// on its own line; sorted by state, then machine, then file.
std::vector<FleetRow> Summarize(const std::vector<ReportFile>& files, const FleetOptions& options);

// The files of `folder` whose names end in ".json" (letter case aside), in
// name order; temporary files of a report being written are not. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<ReportFile> ReadReportFolder(const std::filesystem::path& folder);

}  // namespace fleet
