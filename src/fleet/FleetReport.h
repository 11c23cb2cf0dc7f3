#pragma once
// One machine's report as the fleet summary needs it, read from the bytes
// of a file that fbsweep wrote with --report or --json. Every version of the
// document is read: later versions only add members, so what an older one
// lacks is simply absent.
#include <cstddef>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/JsonTree.h"

namespace fleet {

// A database or backup file a report lists in a retired folder, with what
// became of it.
enum class DatabaseState : std::uint8_t {
  Kept,            // still in a retired folder
  WouldBeDeleted,  // a preview: the run would delete it
  Deleted,
  NotDeleted,  // the run tried and the file stayed (held open, say)
};

// The state's name in a report ("kept", "wouldBeDeleted", ...), which the
// databases CSV writes too.
const char* DatabaseStateCode(DatabaseState state);

// A day as days since 1970-01-01; kNoDay where no run deletes the file.
inline constexpr std::int32_t kNoDay = INT32_MIN;
inline constexpr std::int64_t kNoTime = INT64_MIN;

struct DatabaseItem {
  std::string path;        // UTF-8, whole: a path is never cut
  std::int64_t size = -1;  // bytes; -1 where the report did not say
  std::int64_t lastWriteSeconds = kNoTime;
  std::int32_t deleteFromDay = kNoDay;  // from this day on a run deletes it
  bool backup = false;
  DatabaseState state = DatabaseState::Kept;
  // How much of `path` is the retired folder the report names for it (0
  // where it names none, or one the path does not start with).
  std::uint32_t folderLength = 0;
};

struct MachineReport {
  int schemaVersion = 0;
  std::string mode;               // "plan" or "run"
  std::string machine;            // UTF-8
  std::string endedUtc;           // as written, e.g. "2026-12-15T08:15:41Z"
  std::int64_t endedSeconds = 0;  // the same, in seconds since 1970-01-01 UTC
  std::int64_t exitCode = 0;
  bool changed = false;
  // Whether a server remains that a run does not remove; absent before the
  // report said so.
  std::optional<bool> serverRemains;
  std::vector<std::string> removed;  // what was (plan: would be) removed, one short text each
  // Servers that are left (and, from reports that did not yet tell servers
  // from leftovers, everything left); absent before the report said so.
  std::optional<std::vector<std::string>> remains;
  std::vector<std::string> leftovers;       // what is left but starts no server
  bool serverItem = false;                  // an item of `remains` says outright that it is a server
  std::string remainsSearch;                // "complete", "incomplete", "notRun"; empty before the report said
  std::vector<std::string> searchFailures;  // what the search could not look at, and why
  std::vector<std::string> processesKept;   // servers left running outside the folders removed
  std::vector<std::string> notEnded;        // processes a run meant to end and could not
  std::vector<DatabaseItem> databases;      // in the report's order
  std::size_t databasesLeftOut = 0;         // listed past the bounds below, or not understood
  // What later versions add; empty or false in a report that predates them.
  std::string toolVersion;                    // as the build's --version says it
  std::vector<std::string> restartPending;    // file operations that wait for a restart
  std::vector<std::string> unfinishedRetire;  // folders no run renames or deletes: for a person
  std::vector<std::string> heldFolders;       // folders a hold file keeps out of every run
  // Every server that remains lies in a held folder (and one is held).
  bool serversOnlyHeld = false;
  bool clockBehindBuild = false;  // the machine's date read before the build's
  bool clockLeftFolders = false;  // and the run left retired folders alone for it
  bool holdLookFailed = false;    // a folder was left alone: its look for a hold failed
  // The purges the report lists (a preview: would make): how many, and the
  // files and bytes they take; -1 where no purge said its files.
  std::uint32_t purges = 0;
  std::int64_t purgeFiles = -1;
  std::int64_t purgeBytes = -1;
};

// What one report may bring into the summary. A report is a few kilobytes;
// these bounds keep a hostile one from growing what is held per machine.
inline constexpr std::size_t kLongestMachineName = 255;  // a DNS name at most
inline constexpr std::size_t kLongestText = 300;         // bytes of one listed item
inline constexpr std::size_t kMostItems = 50;            // items kept of each list
// Databases have bounds of their own: a path is shown whole or not at all,
// and a machine may hold a few hundred databases. The byte budget keeps a
// hostile report to what the other lists may hold together.
inline constexpr std::size_t kMostDatabases = 500;
inline constexpr std::size_t kLongestPath = 32767 * 3;  // the longest Windows path, in UTF-8
inline constexpr std::size_t kDatabaseBytes = 128 * 1024;
// What is read at all: deeper nesting or more values than any report has
// makes the file unreadable before anything is built from it.
inline constexpr int kDeepestNesting = 32;
inline constexpr std::size_t kMostValues = 200000;

struct ReadResult {
  std::optional<MachineReport> report;
  std::string reason;  // when there is no report: why, in a few words
};

// Reads reports one after another in the same room: a summary of a
// hundred thousand of them allocates little beyond what it keeps.
class ReportReader {
 public:
  // Reads one report into report(). Returns why the bytes are no report
  // (not JSON, cut short, another document, a member of the wrong type), or
  // nothing; never throws for what the bytes hold.
  std::string Read(std::string_view bytes);
  const MachineReport& report() const { return report_; }

 private:
  JsonTree tree_;
  std::string converted_;  // a report stored as UTF-16, as UTF-8
  MachineReport report_;
};

// `bytes` as UTF-8 text: UTF-8 as it lies (a byte-order mark passed over),
// UTF-16 with a byte-order mark converted into `out`. Nothing for UTF-16
// cut inside a code unit. A lone surrogate becomes U+FFFD.
std::optional<std::string_view> AsUtf8(std::string_view bytes, std::string& out);

// Reads one report. Anything that is not one (not JSON, cut short, another
// document, a member of the wrong type) gives no report and a reason; it
// never throws.
ReadResult ReadReport(std::string_view bytes);

// "YYYY-MM-DD" as days since 1970-01-01; nothing for any other text or a
// day that does not exist.
std::optional<std::int32_t> ParseDay(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" as seconds since 1970-01-01 UTC; nothing for
// any other text or a day that does not exist.
std::optional<std::int64_t> ParseUtc(std::string_view text);

}  // namespace fleet
