#pragma once
// One machine's report as the fleet summary needs it, read from the bytes
// of a file that fbsweep wrote with --report or --json. Every version of the
// document is read: later versions only add members, so what an older one
// lacks is simply absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

struct MachineReport {
  int schemaVersion = 0;
  std::string mode;     // "plan" or "run"
  std::string machine;  // UTF-8
  std::string endedUtc;  // as written, e.g. "2026-12-15T08:15:41Z"
  std::int64_t endedSeconds = 0;  // the same, in seconds since 1970-01-01 UTC
  std::int64_t exitCode = 0;
  bool changed = false;
  // Whether a server remains that a run does not remove; absent before the
  // report said so.
  std::optional<bool> serverRemains;
  std::vector<std::string> removed;  // what was (plan: would be) removed, one short text each
  std::optional<std::vector<std::string>> remains;  // what is left; absent before the report said so
};

struct ReadResult {
  std::optional<MachineReport> report;
  std::string reason;  // when there is no report: why, in a few words
};

// Reads one report. Anything that is not one (not JSON, cut short, another
// document, a member of the wrong type) gives no report and a reason; it
// never throws.
ReadResult ReadReport(std::string_view bytes);

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" as seconds since 1970-01-01 UTC; nothing for
// any other text or a day that does not exist.
std::optional<std::int64_t> ParseUtc(std::string_view text);

}  // namespace fleet
