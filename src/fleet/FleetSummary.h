#pragma once
// The fleet at a glance: the report that counts for each machine in a
// folder, and the state that report puts the machine in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/FleetReport.h"
#include "fleet/ShareAccess.h"

namespace fleet {

// In the order a person works through them: what needs someone first.
enum class FleetState {
  NeedsPerson,
  OtherMachine,  // a report in another machine's name (its file's owner says so)
  FutureDated,   // a report dated later than the page: a clock that runs ahead
  Failed,
  Unreadable,
  CouldNotLook,  // the search for what remains did not finish
  NeverLooked,   // the report predates the search for what remains
  Stale,
  Pending,
  Busy,
  Clean,
};
inline constexpr int kFleetStateCount = 11;

// A stable name for scripts ("needsPerson", ...) and the words for people.
const char* StateCode(FleetState state);
const char* StateText(FleetState state);
// Whether a person should look at the machine now (the states before
// the work in progress).
inline bool NeedsAttention(FleetState state) { return state < FleetState::Pending; }

// One line of the summary: a machine with the report that counts, or a file
// that is no report, or a report that may not speak for its machine.
struct FleetRow {
  FleetState state = FleetState::Unreadable;
  std::string file;    // the file the row comes from
  std::string reason;  // Unreadable: why
  // Shared, not copied: the row is moved and sorted, the report stays put.
  std::shared_ptr<const MachineReport> report;
  std::optional<std::string> owner;  // the file's owner, where the system tells
  int reports = 0;                   // how many reports of this machine the folder holds
  std::vector<std::string> notes;    // what else a person should know of the machine
};

struct FleetOptions {
  std::int64_t nowSeconds = 0;  // seconds since 1970-01-01 UTC
  int staleDays = 7;            // a report older than this makes the machine stale
  // A report dated up to this much after `nowSeconds` is a clock a little
  // fast, not one that runs ahead.
  std::int64_t clockToleranceSeconds = 3600;
};

// The state one report puts its machine in, its age and its file aside.
FleetState StateOf(const MachineReport& report);

// Whether the file's owner is a computer's own account, and then whether it
// is the machine the report names ("LOJA\CAIXA-07$" owns CAIXA-07's and
// caixa-07.loja.local's reports). Nothing when the owner cannot tell.
std::optional<bool> OwnerIsMachine(const std::optional<std::string>& owner, const std::string& machine);

// Takes the files one at a time and keeps only what the page shows of each,
// so that memory follows the number of machines, not what the files hold.
class Summarizer {
 public:
  explicit Summarizer(const FleetOptions& options) : options_(options) {}
  void Add(const ReportFile& file);
  // Every machine with the report that counts, each file that is no report
  // and each report in another machine's name on its own line; sorted by
  // state, then machine, then file. Hands over what was gathered (no copy
  // of a hundred thousand rows), so it is asked once.
  std::vector<FleetRow> Rows();

 private:
  // The newest report dated ahead of the page: its time and its file.
  struct Ahead {
    std::int64_t seconds = 0;
    std::string endedUtc;
    std::string file;
  };
  struct Machine {
    FleetRow row;                  // the report that counts so far
    bool owned = false;            // its file is owned by the machine itself
    std::unique_ptr<Ahead> ahead;  // rare: a pointer, not room for one in every machine
  };
  bool Outranks(const FleetRow& row, bool owned, const Machine& kept) const;
  bool Future(const MachineReport& report) const {
    return report.endedSeconds > options_.nowSeconds + options_.clockToleranceSeconds;
  }

  FleetOptions options_;
  std::map<std::string, Machine> machines_;  // by machine key
  std::vector<FleetRow> loose_;              // unreadable files and reports in another's name
};

// The summary of files already in memory.
std::vector<FleetRow> Summarize(const std::vector<ReportFile>& files, const FleetOptions& options);

// A report is a few kilobytes; a file far larger is not one, and is not
// read at all.
inline constexpr std::uintmax_t kLargestReport = 16 * 1024 * 1024;

// Hands each file of `folder` whose name ends in ".json" (letter case
// aside) to `each`, in name order, read through `share` one at a time;
// temporary files of a report being written are not. Returns how many.
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::size_t ReadReportFolder(const std::filesystem::path& folder, ShareAccess& share,
                             const std::function<void(const ReportFile&)>& each);

}  // namespace fleet
