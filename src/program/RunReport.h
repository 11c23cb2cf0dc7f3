#pragma once
// The machine-readable report of one run or preview: what was found, what was
// done (or, in a preview, would be done) and how it ended. Filled by the run,
// written once at the end as a single JSON document.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/DataFiles.h"
#include "firebird/Remains.h"
#include "files/ProgramTrust.h"
#include "firebird/ServiceStop.h"
#include "program/RunLock.h"

enum class ReportMode { Run, Plan };                 // "run" | "plan"
enum class CandidateKind { Installation, Retired };  // "installation" | "retired"

// Every action carries `planned`: true when a preview recorded it instead of
// doing it. Outcomes of a planned action say what the preview's layer saw.

// Stopping the installation's server. `tool` is the service tool asked to
// stop it, and `started` whether it could be started (false when there is no
// tool: every server process was ended instead).
struct ServiceStopAction {
  bool planned = false;
  std::optional<std::u16string> tool;
  bool started = false;
  std::optional<std::u16string> refused;  // why the tool was not started: a user could replace it
};

// The installation's own uninstaller. `endedInTime` is empty when it did not
// start or when nobody waited for it (a preview).
struct UninstallerAction {
  bool planned = false;
  std::u16string path;
  bool started = false;
  std::optional<bool> endedInTime;
  std::optional<std::u16string> refused;  // why it was not started: a user could replace it
};

// One deletion pass over a folder with a file mask.
struct FilesDeletedAction {
  bool planned = false;
  std::u16string folder;
  std::u16string mask;
  std::int64_t count = 0;
};

// A surviving folder renamed to its retired name.
struct FolderRetiredAction {
  bool planned = false;
  std::u16string oldName;
  std::u16string newName;
  bool renamed = false;
};

// The run log left inside the folder it describes.
struct RunLogAction {
  bool planned = false;
  std::u16string path;
  bool written = false;
};

// A retired folder looked at for deletion: its stamp (DDMMYY), how many days
// old that stamp is, whether the folder is gone, and every file (of any
// kind) the purge took with their bytes.
struct PurgeAction {
  bool planned = false;
  std::u16string stamp;
  std::int64_t ageDays = 0;
  bool deleted = false;
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
};

using ReportAction = std::variant<ServiceStopAction, UninstallerAction, FilesDeletedAction, FolderRetiredAction,
                                  RunLogAction, PurgeAction>;

struct ReportCandidate {
  std::u16string path;
  CandidateKind kind = CandidateKind::Installation;
  std::vector<ReportAction> actions;  // in the order they happened
  // Added as the folder the registry names above the located "bin\": the
  // installation's root, which holds its uninstaller.
  bool registryRoot = false;
};

// A server process the run tried to end, once however many attempts it took:
// `ended` when one of them succeeded.
struct EndedProcess {
  std::u16string image;
  std::uint32_t pid = 0;
  bool planned = false;
  bool ended = false;
};

// Whether the search for what remains looked at everything: "complete",
// "incomplete" (see remainsFailures: finding no server then proves nothing)
// or "notRun" (another run held the lock, or the run ended before it).
enum class RemainsSearchState { NotRun, Complete, Incomplete };

// What became of a database or backup a retired folder holds: it stays
// there (a retire, what remains of retired folders, an unfinished retire),
// a purge deleted it, or would in a preview, or it was not deleted (held
// open): a deletion that failed never reads as done.
enum class DatabaseState { Kept, Deleted, WouldBeDeleted, NotDeleted };

struct ReportDatabase {
  std::u16string path;  // where the file now lies
  DataFileKind kind = DataFileKind::Database;
  std::uint64_t size = 0;
  std::optional<std::string> lastWriteUtc;  // ISO 8601 in UTC; nothing when it cannot be read
  DatabaseState state = DatabaseState::Kept;
  std::u16string folder;                  // the retired (or unfinished) folder it lies in, ending with "\"
  std::optional<std::string> deleteFrom;  // "2027-02-14": the first day a run deletes it; nothing when none will
};

// A deletion or rename Windows does at the next start, from its pending file
// operations, that touches a folder the run looked at or removed.
struct RestartPendingOperation {
  std::u16string path;
  std::optional<std::u16string> newPath;  // nothing: a deletion
};

struct RunReport {
  int schemaVersion = 6;
  // The build that wrote the report, as --version prints it after "fbsweep ";
  // nothing when the exe's version could not be read.
  std::optional<std::u16string> toolVersion;
  ReportMode mode = ReportMode::Run;
  std::u16string machine;
  std::string startedUtc;  // ISO 8601 in UTC, e.g. "2026-12-15T07:31:05Z"
  std::string endedUtc;
  std::vector<ReportCandidate> candidates;  // in the order they were worked
  std::vector<EndedProcess> processesEnded;
  // Server processes the run left running: their programs lie outside every
  // folder it removes (each with why).
  std::vector<KeptProcess> processesKept;
  // Accounts (other than SYSTEM, Administrators, TrustedInstaller and the
  // run's own) that owned, or had a rule on, a program the run was to start
  // or a folder above it, and whether each was trusted and why.
  std::vector<JudgedAccount> programAccounts;
  std::vector<Remain> remains;  // Firebird left on the machine once the run sequence ended
  bool serverRemains = false;   // one of them is a server a run does not remove
  RemainsSearchState remainsSearch = RemainsSearchState::NotRun;
  std::vector<RemainsFailure> remainsFailures;
  // The databases and backups at stake in retired folders, in the order
  // they were met.
  std::vector<ReportDatabase> databases;
  // What only a restart finishes: Windows' pending deletions and renames in
  // the run's folders (a file a program merely holds open is not one).
  std::vector<RestartPendingOperation> restartPending;
  bool changed = false;
  int exitCode = 0;
  // What became of the run lock; nothing when Windows could not say.
  std::optional<RunLockState> runLock;
  // The machine's date read before the day this build was made
  // (`buildDate`, "2026-12-18"; nothing when the build does not know it).
  bool clockBehindBuild = false;
  std::optional<std::string> buildDate;
};

// The report as one JSON document: UTF-8 without BOM, ending with a newline.
std::string ReportJson(const RunReport& report);
