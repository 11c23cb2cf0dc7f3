#pragma once
// An in-memory Windows for the native tests: a file system with Windows
// naming rules, environment, console, message queue, clock and locales.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/fake/FakeProcesses.h"
#include "platform/fake/FakeSound.h"

namespace platform::fake {

// Upper-cases ASCII and the Latin-1 and Latin Extended-A letters, which is
// what the tests' locales need.
std::u16string FoldUpper(const std::u16string& text);
// The non-empty parts of a path between any of the `separators`.
std::vector<std::u16string> SplitPath(const std::u16string& path, std::u16string_view separators = u"\\/");
// Wildcard match as FindFirstFileW does it for long names.
bool MatchesMask(const std::u16string& mask, const std::u16string& name);
// A FILETIME for a UTC civil time.
std::uint64_t FileTimeFromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

class FakeFileSystem final : public FileSystem {
 public:
  struct Node {
    FindData data;
    std::string content;                                       // the bytes a read returns
    std::map<std::u16string, std::unique_ptr<Node>> children;  // by upper-case name: NTFS order
    std::u16string shortName;                                  // the 8.3 alias, when the name needs one
    Node* parent = nullptr;                                    // null for a drive

    // How the entry behaves under deletion.
    std::u16string linkTarget;  // set: a junction or directory link to this absolute path
    bool locked = false;        // held open without delete sharing: it cannot be deleted or renamed,
                                // nor can a folder that holds it be renamed
    int lingerChecks = 0;       // after a successful deletion call the name answers this many more
                                // existence tests before it goes; -1: it stays (its holder never lets go)
    bool deletePending = false;
    int links = 1;                    // names the file has: 2 and more when hard links to it exist
    std::uint32_t reparseTag = 0;     // with kAttrReparsePoint: its tag (a link's is set by the Add*Link makers)
    std::uint32_t holdError = 0;      // set: holding it as a program fails with this error (32: open for writing)
    std::uint32_t securityError = 0;  // set: its owner and rules cannot be read (this error)
    bool seamless = false;            // a link Windows code cannot see as one (a Unix symbolic link under
                                      // Wine): no reparse attribute, followed even where a path ends at it
    bool refusesListing = false;      // a folder whose rules let this process open what lies in it
                                      // but not list it: a search in it fails with access denied
    // Its owner and access list; nothing: what Windows gives what an
    // administrator makes under Program Files (SYSTEM, Administrators and
    // TrustedInstaller may change it, users may read it).
    std::optional<EntrySecurity> security;
  };

  std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern, std::uint32_t* error = nullptr) override;
  bool FileExists(const std::u16string& path) override;
  bool DirectoryExists(const std::u16string& path) override;
  // Each part of the path as its 8.3 alias where it has one, otherwise as
  // given; nothing when the path does not exist.
  std::optional<std::u16string> ShortPathName(const std::u16string& path) override;
  std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) override;
  // Reads count in `headReads`; `readErrors` break them as they break whole reads.
  std::optional<std::string> ReadFileHead(const std::u16string& path, std::uint32_t count,
                                          std::uint32_t& error) override;
  int headReads = 0;
  std::optional<std::u16string> FullPathName(const std::u16string& path) override;
  std::optional<EntryFacts> InspectEntry(const std::u16string& path, std::uint32_t& error) override;
  std::unique_ptr<OpenFolder> OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) override;
  // An entry's security is its node's `security`. A held program must not
  // be deleted while held: the fake's programs do their work as they start.
  std::unique_ptr<HeldProgram> HoldProgram(const std::u16string& path, std::uint32_t& error) override;
  int heldPrograms = 0;  // programs held by HoldProgram right now
  std::optional<EntrySecurity> ReadSecurity(const std::u16string& path, std::uint32_t& error) override;
  // Runs after a folder on the way of a file write was opened and checked,
  // with its path: a test swaps it for a link there, as another program
  // could between two steps.
  std::function<void(const std::u16string& folder)> onFolderOpened;
  // Runs at the start of each search with its pattern: a test throws from
  // it, as a layer above Windows could fail in the middle of a look.
  std::function<void(const std::u16string& pattern)> onSearch;

  // Mutations: FakeFileMutations.cpp.
  std::optional<std::uint32_t> GetAttributes(const std::u16string& path) override;
  bool SetAttributes(const std::u16string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::u16string& path) override;
  bool RemoveEmptyDirectory(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  // A held entry refuses delete access; so does one whose deletion is
  // pending, as on Windows. Not logged among the calls: it changes nothing.
  bool OpensForDelete(const std::u16string& path) override;
  // Deletes the tree as the shell does: read-only, hidden and system entries
  // included. It follows links into their targets, as old shells did, so a
  // test sees the damage if a link ever reaches it.
  ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) override;

  // Test set-up. Missing parent folders are created as plain folders.
  Node& AddDirectory(const std::u16string& path, std::uint32_t extraAttributes = 0);
  Node& AddFile(const std::u16string& path, std::uint64_t size = 0, std::uint64_t lastWriteTime = 0,
                std::uint32_t extraAttributes = 0);
  // A junction or directory link: a folder entry with the reparse attribute
  // through which the target's entries are seen.
  Node& AddLink(const std::u16string& path, const std::u16string& target, std::uint32_t extraAttributes = 0);
  // A symbolic link to a file: an entry with the reparse attribute that
  // leads to `target` wherever a path goes through it.
  Node& AddFileLink(const std::u16string& path, const std::u16string& target);
  // A link to a file or folder as Wine shows a Unix symbolic link made in
  // its prefix: an entry like any other, always followed, that only the
  // final path of what is opened through it gives away.
  Node& AddSeamlessLink(const std::u16string& path, const std::u16string& target);
  // The entry `path` names itself (a link, not its target).
  Node* Find(const std::u16string& path);
  // Where a relative path starts.
  std::u16string currentDirectory = u"C:\\";
  // A file holding `bytes`; its size follows them.
  Node& AddFileWithContent(const std::u16string& path, const std::string& bytes);
  // Reads of this path fail with the given Windows error code.
  std::map<std::u16string, std::uint32_t> readErrors;
  // Writes of this path (upper case) fail with the given Windows error code.
  std::map<std::u16string, std::uint32_t> writeErrors;
  // How many times the whole file system has been searched.
  int searches = 0;
  // The same searches by what they asked, upper case: `listings` by folder
  // for a pattern with a wildcard (the folder is listed), `lookups` by path
  // for one without (one entry is looked up). `opens` counts, by path, the
  // opens that look at a file itself: a read of its head and a test of
  // whether it opens for deletion.
  std::map<std::u16string, int> listings;
  std::map<std::u16string, int> lookups;
  std::map<std::u16string, int> opens;
  // How many times FileExists has been asked.
  int fileChecks = 0;
  // Every mutation call in order, whether it succeeded or not.
  struct Call {
    // "SetAttributes", "RemoveFile", "RemoveEmptyDirectory", "Rename", "MoveOver" (a written file given its
    // name), "ShellDelete"
    std::u16string operation;
    std::u16string path;
    bool succeeded = false;
    std::uint32_t value = 0;  // the attributes or flags passed
  };
  std::vector<Call> calls;
  std::vector<std::u16string> PathsOf(const std::u16string& operation) const;
  // When set, the shell touches nothing and answers this.
  std::optional<ShellOperationResult> shellAnswer;

 private:
  class HeldFolder;
  class HeldFile;
  // Links on the way are followed; the last part only when `followLast`.
  Node* Walk(const std::u16string& path, bool create, bool followLast, int hops = 0);
  void Erase(Node* node);
  // Where the node lies, in the form GetFinalPathNameByHandleW gives.
  static std::u16string FinalPathOf(const Node& node);
  static EntryFacts FactsOf(const Node& node);
  bool Log(const std::u16string& operation, const std::u16string& path, bool succeeded, std::uint32_t value = 0);
  std::map<std::u16string, std::unique_ptr<Node>> drives_;
};

class FakeEnvironment final : public Environment {
 public:
  std::optional<std::u16string> Get(const std::u16string& name) override;
  // Each call's bytes count up from `nextRandom`, one per byte, so a test
  // knows every name the program could draw; `randomFails` gives none.
  bool RandomBytes(unsigned char* buffer, std::size_t size) override;
  unsigned char nextRandom = 0x10;
  bool randomFails = false;
  void Set(const std::u16string& name, const std::u16string& value) { vars_[FoldUpper(name)] = value; }
  void Unset(const std::u16string& name) { vars_.erase(FoldUpper(name)); }
  // A variable whose read fails outright.
  void Break(const std::u16string& name) { broken_.push_back(FoldUpper(name)); }

 private:
  std::map<std::u16string, std::u16string> vars_;
  std::vector<std::u16string> broken_;
};

class FakeConsole final : public Console {
 public:
  WriteResult Write(Stream stream, const std::u16string& text) override;
  std::u16string output, error;
  // Writes to standard output fail from the given count on (0: the first).
  int failOutputAfter = -1;
  // Only the write of the given count to standard output fails (0: the
  // first); those before and after it are written.
  int failOutputAt = -1;
  // A process started with no console and nothing redirected.
  bool hasOutput = true, hasError = true;

 private:
  int outputWrites_ = 0;
};

class FakeApplication final : public Application {
 public:
  void SetHourglass(bool on) override { hourglass.push_back(on); }
  std::vector<bool> hourglass;  // every cursor change, in order

  void ProcessMessages() override;
  bool Terminated() override { return terminated; }
  std::uintptr_t Handle() override { return handle; }
  std::uintptr_t handle = 0;
  int ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) override;
  bool MessageBeep(std::uint32_t type) override;
  bool BlockInput(bool block) override;
  bool RemoveMessage(std::uint32_t first, std::uint32_t last) override;
  int drains = 0;
  bool terminated = false;
  bool quitPending = false;  // a quit message waits in the queue
  std::function<void()> onDrain;

  // The thread's message queue, by message identifier, oldest first. A
  // drain dispatches them all; RemoveMessage drops them one by one.
  std::vector<std::uint32_t> messages, dispatched, removed;
  struct Box {
    std::u16string text, caption;
    std::uint32_t flags = 0;
  };
  std::vector<Box> boxes;  // every message box, in order
  int boxAnswer = kIdOk;
  std::function<void(const Box&)> onMessageBox;  // while the box is open
  std::vector<std::uint32_t> messageBeeps;
  std::vector<bool> blockInputCalls;
  bool inputBlocked = false;
};

// Virtual time: Sleep returns at once and moves the clock and the tick
// counter on by the time asked. Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  LocalTime Now() override;
  LocalTime UtcNow() override;  // Now() less the UTC offset
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t milliseconds) override;
  std::optional<std::uint64_t> FileTimeToLocal(std::uint64_t fileTime) override;
  std::optional<std::uint32_t> FileTimeToDos(std::uint64_t fileTime) override;

  // Test controls. `now` is the local time at which the clock started.
  LocalTime now{2026, 12, 15, 10, 30, 0, 0};
  int utcOffsetMinutes = 0;  // local = UTC + offset
  void SetTick(std::uint32_t tick);
  void Advance(std::uint32_t milliseconds);  // time passes without a Sleep
  std::uint64_t ElapsedMs();                 // virtual time passed so far
  std::vector<std::uint32_t> Sleeps();       // every Sleep, in order
  // Called after each Sleep has moved the clock (from the sleeping thread).
  std::function<void(std::uint32_t)> onSleep;

 private:
  std::mutex mutex_;
  std::uint64_t elapsedMs_ = 0;
  std::uint32_t tick_ = 0;
  std::vector<std::uint32_t> sleeps_;
};

// Keys and typed values in both registry views. As on 64-bit Windows, the
// 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE is its Wow6432Node subkey, and
// the rest of the registry is shared by both views.
class FakeRegistry final : public Registry {
 public:
  enum class View { Bits64, Bits32 };
  struct Key {
    std::u16string name;                                  // the last part of its path, as first spelled
    std::map<std::u16string, RegistryValue> values;       // by upper-case name
    std::map<std::u16string, std::u16string> valueNames;  // upper-case name -> as first spelled
    std::vector<std::uint32_t> refusedAccess;             // masks (with KEY_WOW64_64KEY) that cannot open it
  };
  struct OpenRequest {
    std::uint32_t root;
    std::u16string subKey;
    std::uint32_t access;
  };

  std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, const std::u16string& subKey, std::uint32_t access,
                                       std::uint32_t* error = nullptr) override;

  // Test set-up. Missing parent keys are created.
  Key& AddKey(std::uint32_t root, const std::u16string& path, View view = View::Bits64);
  void SetValue(std::uint32_t root, const std::u16string& path, const std::u16string& name, std::uint32_t type,
                std::vector<std::uint8_t> data, View view = View::Bits64);
  // REG_SZ with its closing NUL, as RegSetValueExW callers store it.
  void SetString(std::uint32_t root, const std::u16string& path, const std::u16string& name, const std::u16string& text,
                 View view = View::Bits64);
  // The same as REG_EXPAND_SZ, as installers store paths with %variables%.
  void SetExpandString(std::uint32_t root, const std::u16string& path, const std::u16string& name,
                       const std::u16string& text, View view = View::Bits64);
  void SetDword(std::uint32_t root, const std::u16string& path, const std::u16string& name, std::uint32_t value,
                View view = View::Bits64);

  std::vector<OpenRequest> opens;  // every open asked for, in order
  int openKeys = 0;                // keys open right now

 private:
  std::map<std::pair<std::uint32_t, std::u16string>, Key> keys_;  // by root and upper-case path
};

class FakeLocale final : public Locale {
 public:
  // A user locale as far as the tests need one. Dates and times take one of
  // two fixed layouts: "M/d/yyyy" and "h:mm:ss AM" as in the United States,
  // or else "dd/MM/yyyy" (with `dateSeparator`) and "HH:mm:ss".
  struct Profile {
    std::u16string decimalSeparator = u".";
    bool monthFirst = true;
    char16_t dateSeparator = u'/';
    // Linguistic upper-casing in this locale turns "i" into a dotted capital
    // (U+0130), as in Turkish and Azeri.
    bool dottedCapitalI = false;
  };

  FakeLocale() { Use(EnglishUS()); }
  const LocaleSettings& Settings() override { return settings_; }
  std::u16string ShortDate(const LocalTime& t) override;
  std::u16string LongTime(const LocalTime& t) override;
  // Upper-casing only (any other mapping leaves the text as it is): the
  // file system's casing, or the locale's own where linguistic casing is
  // asked for in the user's locale.
  std::u16string MapString(MapLocale locale, std::uint32_t flags, const std::u16string& text) override;
  int CompareText(const std::u16string& a, const std::u16string& b) override;
  // Windows-1252 for Latin-1 letters; "?" for anything else beyond it.
  std::string ToAnsi(const std::u16string& text) override;
  void Use(const Profile& p) {
    profile_ = p;
    settings_.decimalSeparator = p.decimalSeparator;
  }

  static Profile EnglishUS();
  static Profile BrazilianPortuguese();
  static Profile German();
  static Profile Turkish();

 private:
  Profile profile_;
  LocaleSettings settings_;
};

// Named mutexes of the machine. Other processes are modelled by the names
// they hold; this process's ownerships by the names in `ownedHere`.
class FakeSynchronization final : public Synchronization {
 public:
  MutexAttempt TryOwnMutex(const std::u16string& name) override;
  std::set<std::u16string> ownedElsewhere;           // held by another process
  std::set<std::u16string> squatted;                 // made first by a program that is no run of ours
  std::set<std::u16string> ownedHere;                // held by this process right now
  std::map<std::u16string, std::uint32_t> failures;  // names whose creation fails with this error
  std::vector<std::u16string> attempts;              // every name asked for, in order
};

// The machine's services, as the service control manager would list them.
class FakeServices final : public Services {
 public:
  std::optional<std::vector<ServiceEntry>> List(std::uint32_t* error = nullptr) override {
    ++lists;
    if (refused) {
      if (error) *error = refusedError;
      return std::nullopt;
    }
    return services;
  }
  std::vector<ServiceEntry> services;
  // Stops the service of that name, as the service manager does: it ends
  // the processes that run the service's program, wherever that lies.
  // False when there is no such service.
  bool Stop(const std::u16string& name, FakeProcesses& processes);
  bool refused = false;            // the manager cannot be opened
  std::uint32_t refusedError = 5;  // ERROR_ACCESS_DENIED
  int lists = 0;                   // how many times the services were listed
};

// Every fake area together, installed for as long as the object lives.
class FakeWindows {
 public:
  FakeWindows();
  FakeFileSystem files;
  FakeEnvironment environment;
  FakeConsole console;
  FakeApplication application;
  FakeClock clock;
  FakeLocale locale;
  FakeRegistry registry;
  FakeProcesses processes{clock, files};
  FakeSound sound;
  FakeSynchronization synchronization;
  FakeServices services;
  // Firebird's service tool at `path`: started with "stop" it stops the
  // default instance's guardian and server services by their names, as the
  // real tool does, whichever folder their programs lie in.
  void AddServiceTool(const std::u16string& path);
  Platform Areas();

 private:
  std::unique_ptr<ScopedPlatform> installed_;
};

}  // namespace platform::fake
