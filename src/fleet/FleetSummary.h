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
enum class FleetState : std::uint8_t {
  NeedsPerson,
  RestartNeeded,  // Windows finishes pending file operations at the next restart
  OtherMachine,   // a report in another machine's name (its file's owner says so)
  FutureDated,    // a report dated later than the page: a clock that runs ahead
  Failed,
  Unreadable,
  CouldNotLook,  // the search for what remains did not finish
  NeverLooked,   // the report predates the search for what remains
  Stale,
  Pending,
  Busy,
  Held,  // the only servers left lie in folders a hold file keeps
  Clean,
  NeverReported,  // an expected machine with no report of its own
};
inline constexpr int kFleetStateCount = 14;

// A stable name for scripts ("needsPerson", ...) and the words for people.
const char* StateCode(FleetState state);
const char* StateText(FleetState state);
// Whether a person should look at the machine now (the states before
// the work in progress).
inline bool NeedsAttention(FleetState state) { return state < FleetState::Pending; }

// The states in the order the history's columns and the page's styles
// have numbered them since before the later ones came: those added later
// follow, so that a page or history that has none of them is written as
// before.
inline constexpr FleetState kStatesAsNumbered[kFleetStateCount] = {
    FleetState::NeedsPerson, FleetState::OtherMachine, FleetState::FutureDated, FleetState::Failed,
    FleetState::Unreadable,  FleetState::CouldNotLook, FleetState::NeverLooked, FleetState::Stale,
    FleetState::Pending,     FleetState::Busy,         FleetState::Clean,       FleetState::RestartNeeded,
    FleetState::Held,        FleetState::NeverReported};
// The state's number in that order.
int StateNumber(FleetState state);
// Whether the state came later and is shown only where some machine is in it.
inline bool ShownOnlyWhenPresent(FleetState state) { return StateNumber(state) >= 11; }

// Texts kept one after another in one block, each as a two-byte length and
// its bytes: a hundred thousand machines' lists cost one allocation each,
// not one per text.
class TextList {
 public:
  class Iterator {
   public:
    std::string_view operator*() const;
    Iterator& operator++();
    bool operator!=(const Iterator& other) const { return left_ != other.left_; }

   private:
    friend class TextList;
    Iterator(const char* at, std::size_t left) : at_(at), left_(left) {}
    const char* at_;
    std::size_t left_;
  };
  TextList() = default;
  TextList(const char* at, std::size_t count) : at_(at), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return Iterator(at_, count_); }
  Iterator end() const { return Iterator(nullptr, 0); }
  std::vector<std::string> ToVector() const;

  // The longest text a list keeps; longer ones are cut (no report's is).
  static constexpr std::size_t kLongest = 65535;
  // Appends a list's count, then each text, to `block`.
  static void Append(std::string& block, const std::vector<std::string>& texts);
  static void AppendCount(std::string& block, std::size_t count);
  static void AppendText(std::string& block, std::string_view text);
  // Where the list at `at` ends.
  static const char* Skip(const char* at);

 private:
  const char* at_ = nullptr;
  std::size_t count_ = 0;
};

// One machine's report as the summary keeps it until the page is written:
// what the page and the table show, its texts in one block.
class KeptReport {
 public:
  // `file`: the name of the file the report was read from.
  explicit KeptReport(const MachineReport& report, std::string_view file = {});
  int schemaVersion() const { return schemaVersion_; }
  bool plan() const { return plan_; }
  std::string_view mode() const { return plan_ ? "plan" : "run"; }
  std::string_view machine() const;
  std::string_view endedUtc() const;
  std::int64_t endedSeconds() const { return endedSeconds_; }
  std::int64_t exitCode() const { return exitCode_; }
  // The state the report alone puts its machine in (StateOf).
  FleetState state() const { return state_; }
  bool searchIncomplete() const { return searchIncomplete_; }
  TextList removed() const { return List(0); }
  // Nothing for a report from before the search for what remains.
  std::optional<TextList> remains() const;
  TextList leftovers() const { return List(2); }
  TextList searchFailures() const { return List(3); }
  TextList processesKept() const { return List(4); }
  TextList notEnded() const { return List(5); }
  TextList restartPending() const { return List(6); }
  TextList unfinishedRetire() const { return List(7); }
  TextList heldFolders() const { return List(8); }
  // The build that wrote the report; empty for a report that predates it.
  std::string_view toolVersion() const;
  // The file the report was read from, where it lists databases (the
  // databases CSV names it); empty otherwise.
  std::string_view file() const;
  bool clockBehindBuild() const { return clockBehindBuild_; }
  std::uint32_t purges() const { return rare_ ? rare_->purges : 0; }
  std::int64_t purgeFiles() const { return rare_ ? rare_->purgeFiles : -1; }  // -1 where the report did not say
  std::int64_t purgeBytes() const { return rare_ ? rare_->purgeBytes : -1; }
  const std::vector<DatabaseItem>& databases() const;
  std::size_t databasesLeftOut() const { return databasesLeftOut_; }

 private:
  TextList List(int which) const;

  // What few reports have, apart: a hundred thousand clean machines pay
  // one pointer for it.
  struct Rare {
    std::vector<DatabaseItem> databases;
    std::string file;
    std::int64_t purgeFiles = -1;
    std::int64_t purgeBytes = -1;
    std::uint32_t purges = 0;
  };
  std::unique_ptr<char[]> texts_;     // machine, endedUtc, then the ten lists (the last: the version)
  std::unique_ptr<const Rare> rare_;  // where the report lists databases or purges
  std::int64_t endedSeconds_ = 0;
  std::int64_t exitCode_ = 0;
  std::uint32_t databasesLeftOut_ = 0;
  std::uint16_t schemaVersion_ = 0;
  FleetState state_ = FleetState::Clean;
  bool plan_ = false;
  bool remainsListed_ = false;
  bool searchIncomplete_ = false;
  bool clockBehindBuild_ = false;
};

// One line of the summary: a machine with the report that counts, or a file
// that is no report, or a report that may not speak for its machine.
class FleetRow {
 public:
  FleetRow() : FleetRow(std::string_view()) {}
  // The row of file `file`: `reason` says why it is no report (empty for a
  // report), `owner` is the file's owner where the system tells.
  explicit FleetRow(std::string_view file, std::string_view reason = {},
                    const std::optional<std::string>& owner = std::nullopt);

  FleetState state = FleetState::Unreadable;
  // Whether the machine is on the list of expected machines, where one was
  // given (--expected).
  std::optional<bool> expected;
  int reports = 0;  // how many reports of this machine the folder holds
  // Shared, not copied: the row is moved and sorted, the report stays put.
  std::shared_ptr<const KeptReport> report;
  // Where the report that counts is a preview: the machine's run report
  // that counts among its runs, which alone says what a run deleted; kept
  // only where it lists databases or purges. Null otherwise.
  const KeptReport* runReport() const { return run_.held ? run_.held->get() : nullptr; }
  void SetRunReport(std::shared_ptr<const KeptReport> run) {
    run_.held = std::make_unique<const std::shared_ptr<const KeptReport>>(std::move(run));
  }

  // The machine the row stands for: the report's, or an expected machine's
  // name where it has none (NeverReported).
  std::string_view machine() const;

  std::string_view file() const;    // the file the row comes from
  std::string_view reason() const;  // Unreadable: why
  std::optional<std::string_view> owner() const;
  TextList notes() const;  // what else a person should know of the machine
  void AddNote(std::string_view note);

 private:
  // The texts, or those of a row with none where they were moved away.
  const char* Texts() const;
  std::string texts_;  // file, reason, owner (a list of none or one), notes
  // Boxed: a few machines have one, and a pointer costs the rest little.
  // A copy of the row shares the report, as it shares the one that counts.
  struct RunBox {
    RunBox() = default;
    RunBox(const RunBox& other) { *this = other; }
    RunBox(RunBox&&) = default;
    RunBox& operator=(RunBox&&) = default;
    RunBox& operator=(const RunBox& other) {
      if (this != &other) {
        held = other.held ? std::make_unique<const std::shared_ptr<const KeptReport>>(*other.held) : nullptr;
      }
      return *this;
    }
    std::unique_ptr<const std::shared_ptr<const KeptReport>> held;
  };
  RunBox run_;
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
std::optional<bool> OwnerIsMachine(const std::optional<std::string>& owner, std::string_view machine);

// The machine a report file is named for, as the recipes name them:
// `CAIXA-07.json` (a run), `CAIXA-07.plan.json` (a preview).
std::string_view MachineOfFile(std::string_view file);

// Takes the files one at a time and keeps only what the page shows of each,
// so that memory follows the number of machines, not what the files hold.
class Summarizer {
 public:
  explicit Summarizer(const FleetOptions& options) : options_(options) {}
  // Makes room for about `reports` machines at once, where the caller
  // knows how many files it will add: the rows are then never moved to
  // grow.
  void Expect(std::size_t reports);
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
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // The number of the machine a report names, through `index_`; kNone for a
  // new one.
  std::uint32_t Find(std::string_view machine, std::uint64_t hash) const;
  void Index(std::uint64_t hash, std::uint32_t number);
  bool Outranks(const FleetRow& row, bool owned, std::uint32_t kept) const;
  bool Future(std::int64_t endedSeconds) const {
    return endedSeconds > options_.nowSeconds + options_.clockToleranceSeconds;
  }

  FleetOptions options_;
  ReportReader reader_;
  // Each machine's row with the report that counts so far, in the order
  // first seen: the rows handed over at the end, sorted in place.
  std::vector<FleetRow> machines_;
  std::vector<bool> owned_;     // the row's file is owned by the machine itself
  std::vector<bool> runOwned_;  // and the file of its run report that counts
  // The run report that counts among a machine's runs, where it is not the
  // machine's report that counts (a newer preview is), by number.
  std::map<std::uint32_t, std::shared_ptr<const KeptReport>> runs_;
  // The newest report dated ahead of the page, of the few machines that
  // have one, by number.
  std::map<std::uint32_t, Ahead> ahead_;
  // Open addressing by the machine's name, letter case aside: each slot the
  // machine's number in `machines_` plus one and half its name's hash, 0
  // where empty.
  std::vector<std::uint64_t> index_;
  std::vector<FleetRow> loose_;  // unreadable files and reports in another's name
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
// `listed`, where given, is told how many files there are before the first
// is read.
std::size_t ReadReportFolder(const std::filesystem::path& folder, ShareAccess& share,
                             const std::function<void(const ReportFile&)>& each,
                             const std::function<void(std::size_t)>& listed = nullptr);

}  // namespace fleet
