#pragma once
// Firebird that a run leaves on a machine: a server it cannot see (a second
// instance, a service or an installation outside the folders it works, a
// server started at logon, a server program an uninstaller left behind), and
// the leftovers that name Firebird but serve no database. Whether an item is
// a server is decided by evidence (a server program behind it), never by a
// name. Looking only: nothing found here is changed.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Where a registry entry was found on 64-bit Windows: the 64-bit programs'
// keys, or the 32-bit programs' copy below SOFTWARE\Wow6432Node.
enum class RegistryView { Bits64, Bits32 };

// A service that starts one of the server programs: always a server.
struct RemainingService {
  std::u16string name;
  std::u16string displayName;
  std::u16string binaryPath;    // the command line as registered
  std::uint32_t startType = 0;  // platform::kServiceBootStart ... kServiceDisabled
  std::uint32_t state = 0;      // platform::kServiceStopped ... kServicePaused
};

// An "Apps & features" entry whose name says Firebird. Missing values are
// empty. `serverProgram` is the server program found behind it (in its
// folder or that folder's "bin\"): empty, it is a leftover (an ODBC driver,
// a client-only installation, an entry whose folder is gone).
struct RemainingUninstallEntry {
  RegistryView view = RegistryView::Bits64;
  std::u16string key;  // the entry's own subkey name
  std::u16string displayName;
  std::u16string version;
  std::u16string installLocation;
  std::u16string uninstallString;
  std::u16string serverProgram;
};

// A named server instance registered for Firebird's own tools; a server
// when a server program is found in its folder or that folder's "bin\".
struct RemainingInstance {
  RegistryView view = RegistryView::Bits64;
  std::u16string name;
  std::u16string folder;
  bool folderExists = false;
  std::u16string serverProgram;
};

// A server program still on disk in a candidate folder or its bin folder.
struct RemainingServerProgram {
  std::u16string path;
};

// A client library installers copy into the system folders for other
// programs: no server, reported for completeness.
struct RemainingClientLibrary {
  std::u16string path;
};

// A value of the machine's Run or RunOnce key whose command line starts a
// server program at logon; a server when that program exists.
struct RemainingStartupEntry {
  RegistryView view = RegistryView::Bits64;
  std::u16string key;  // "Run" or "RunOnce"
  std::u16string name;
  std::u16string command;
  std::u16string serverProgram;
};

// A server process still running once the run sequence ended, with the
// path of its program (nothing when it cannot be read). `outsideRunFolders`:
// its program lies outside every folder the run removes, so the run's sweeps
// leave it running on purpose.
struct RemainingRunningServer {
  std::u16string image;
  std::uint32_t pid = 0;
  std::optional<std::u16string> path;
  bool outsideRunFolders = false;
};

// An uninstaller or service tool the run did not start because a standard
// user could have replaced it: its installation stays for a person.
struct RemainingUntrustedProgram {
  std::u16string path;
  std::u16string reason;
};

// A folder whose path holds "_OLD" and whose stamp is old enough to purge,
// kept because it is, holds or lies inside a folder that a live server uses
// (`evidence`: what names that folder). A folder the run retired never holds
// a server; this one is an installation that merely has "_OLD" in its path.
struct RemainingLiveOldFolder {
  std::u16string path;
  std::u16string evidence;
};

// A folder whose path holds "_OLD" and whose stamp is old enough to purge,
// kept because a part of the look for live servers failed: what that part
// would have named cannot be told apart from a folder no server uses.
// `failedParts` are the parts of the search that failed, as the search names
// them ("services", "uninstallEntries", "instances", "startupEntries",
// "processes"), "runningServerPath" for a running server whose program's
// path could not be read, or "remains" when the whole search failed.
struct RemainingLookFailedOldFolder {
  std::u16string path;
  std::vector<std::u16string> failedParts;
};

// A "_RT_" folder with neither its uninstaller nor a run log: a retire
// whose uninstaller was still at work when the run that started it ended.
// No run retires it on a guess, nor deletes it: it stays for a person.
struct RemainingUnfinishedRetire {
  std::u16string folder;
};

// A folder a trusted fbsweep.hold keeps: the run left it entirely alone.
// What it holds (a service, a server program) is listed on its own.
struct RemainingHeldFolder {
  std::u16string path;
  std::u16string holdFile;
  std::u16string owner;
};

// A fbsweep.hold that does not count (its owner is not trusted, or could not
// be read): the run went on as if it were not there.
struct RemainingIgnoredHold {
  std::u16string path;
  std::u16string holdFile;
  std::optional<std::u16string> owner;
};

// A "_RT_" or "_OLD" folder the run left because the machine's date reads
// before the day this build was made: its stamp could not be trusted.
struct RemainingClockLeftFolder {
  std::u16string path;
};

// A folder the run left entirely alone, as it leaves a held one, because its
// look for a fbsweep.hold could not be completed: `place` (a folder in its
// tree or above it that exists but could not be listed, or where the search
// itself failed) may hide a hold.
struct RemainingHoldLookFailed {
  std::u16string path;
  std::u16string place;
};

using Remain =
    std::variant<RemainingService, RemainingUninstallEntry, RemainingInstance, RemainingServerProgram,
                 RemainingClientLibrary, RemainingStartupEntry, RemainingRunningServer, RemainingUntrustedProgram,
                 RemainingLiveOldFolder, RemainingUnfinishedRetire, RemainingLookFailedOldFolder, RemainingHeldFolder,
                 RemainingIgnoredHold, RemainingClockLeftFolder, RemainingHoldLookFailed>;

// A part of the search that could not be done: what was being read, the
// Windows error when there is one, and a sentence for the operator.
// `section` is the part of the search it arose in ("services",
// "uninstallEntries", "instances", "startupEntries", "serverPrograms",
// "processes", "clientLibraries"): a refused folder counts against the
// evidence it was read for.
struct RemainsFailure {
  std::u16string part;
  std::optional<std::uint32_t> windowsError;
  std::u16string message;
  std::u16string section = {};
};

// What the search found, and what it could not look at. With a failure the
// answer is incomplete: finding no server then says nothing.
struct RemainsSearch {
  std::vector<Remain> remains;
  std::vector<RemainsFailure> failures;
  bool Complete() const { return failures.empty(); }
};

// Every sign, in this order: services, uninstall entries, instance
// registrations, startup entries (each in the 64-bit view, then the 32-bit
// one), server programs in `candidateDirs` (each folder and its "bin\"
// subfolder, in the run's order), running server processes and client
// libraries in the system folders. A missing key or folder is no failure;
// a refusal, a folder that cannot be listed, an error while reading, or a
// value whose REG_EXPAND_SZ text uses a variable only a user's logon
// defines is one, and the other parts are still searched. Expanded values
// are reported expanded, each with its own registry view's Program Files.
// `removedFolders`, when given, are the folders the run removes: a running
// server outside them is marked `outsideRunFolders`; without them, outside
// `candidateDirs`.
RemainsSearch FindFirebirdRemains(const std::vector<std::u16string>& candidateDirs,
                                  const std::vector<std::u16string>* removedFolders = nullptr);

// The folders the server items of `remains` name: a service's or startup
// entry's program folder, an instance's folder, an uninstall entry's
// location, a running server's program folder; each with a short text that
// says what names it.
struct ServerFolder {
  std::u16string folder;
  std::u16string evidence;
};
std::vector<ServerFolder> ServerFolders(const std::vector<Remain>& remains);

// Whether an item is a server a run does not remove: a service, a server
// program, a running server, or an entry with a server program behind it.
bool IsServer(const Remain& remain);
// True when one of `remains` is a server.
bool ServerRemains(const std::vector<Remain>& remains);

// Whether a command line (a service's, a Run value's) starts one of the
// server programs: the name of the program it runs, in any letter case, read
// as Windows reads the line (a quoted path, or an unquoted one that may hold
// blanks), never a program its arguments name.
bool StartsServerProgram(const std::u16string& binaryPath);

// The path of a server program in `folder` (the first one listed there),
// else in its "bin\" subfolder, spelled as on disk; empty when there is none
// or `folder` is empty. A folder that exists but cannot be listed (access
// denied) might hold one: it is added to `refused`, when given.
std::u16string ServerProgramIn(const std::u16string& folder, std::vector<RemainsFailure>* refused = nullptr);
