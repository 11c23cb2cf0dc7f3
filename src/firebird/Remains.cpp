// The search for Firebird left behind. Everything here reads: the service
// manager with enumeration rights, registry keys opened for reading, the
// process list with the least access that gives a program's path, and
// existence tests and listings of a few folders.
#include "firebird/Remains.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <set>

#include "firebird/ServerPrograms.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "support/RegistryReader.h"
#include "support/Strings.h"

namespace {

constexpr char16_t kMachine[] = u"HKEY_LOCAL_MACHINE";
constexpr std::uint32_t kErrorFileNotFound = 2;
// A service deleted, or marked for deletion, between the listing and the
// question about its configuration is simply gone.
constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
constexpr std::uint32_t kErrorServiceMarkedForDelete = 1072;

struct ViewedKey {
  RegistryView view;
  const char16_t* path;
};

// The 32-bit programs' copy of a SOFTWARE key is its Wow6432Node twin; on
// 32-bit Windows that twin does not exist and adds nothing.
constexpr std::array<ViewedKey, 2> kUninstallKeys = {{
    {RegistryView::Bits64, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryView::Bits32, u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
}};
constexpr std::array<ViewedKey, 2> kInstanceKeys = {{
    {RegistryView::Bits64, u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances"},
    {RegistryView::Bits32, u"SOFTWARE\\Wow6432Node\\Firebird Project\\Firebird Server\\Instances"},
}};
// Where a server that is no service starts from: the machine's logon keys.
// The users' own keys are not read: a run as SYSTEM has no user's hive.
struct StartupKey {
  RegistryView view;
  const char16_t* name;
  const char16_t* path;
};
constexpr std::array<StartupKey, 4> kStartupKeys = {{
    {RegistryView::Bits64, u"Run", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {RegistryView::Bits64, u"RunOnce", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {RegistryView::Bits32, u"Run", u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {RegistryView::Bits32, u"RunOnce", u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
}};

constexpr std::array<const char16_t*, 2> kClientLibraries = {u"fbclient.dll", u"gds32.dll"};

std::u16string Text(const std::u16string& key, const std::u16string& value) {
  return ReadRegistryValue(kMachine, key, value, u"", u"STRING");
}

bool IsServerProgramName(const std::u16string& fileName) {
  const std::u16string upper = support::UpperCase(fileName);
  for (const char16_t* program : kFirebirdServerPrograms) {
    if (upper == support::UpperCase(program)) return true;
  }
  return false;
}

bool IsBoundary(char16_t c) { return c == u'\\' || c == u'/' || c == u'"' || c == u' '; }

// Where the first server program named in a command line ends, or npos.
size_t ServerProgramEnd(const std::u16string& commandLine) {
  const std::u16string upper = support::UpperCase(commandLine);
  size_t first = std::u16string::npos;
  for (const char16_t* program : kFirebirdServerPrograms) {
    const std::u16string name = support::UpperCase(program);
    for (size_t at = upper.find(name); at != std::u16string::npos; at = upper.find(name, at + 1)) {
      const size_t end = at + name.size();
      const bool startsAlone = at == 0 || IsBoundary(upper[at - 1]);
      const bool endsAlone = end == upper.size() || upper[end] == u'"' || upper[end] == u' ';
      if (startsAlone && endsAlone) {
        if (end < first) first = end;
        break;
      }
    }
  }
  return first;
}

// The server program a command line starts: a quoted path from its quote,
// an unquoted one from the start of the line (it may hold blanks, as
// Windows then reads it), up to the program's name.
std::u16string ServerProgramOf(const std::u16string& commandLine) {
  const size_t end = ServerProgramEnd(commandLine);
  if (end == std::u16string::npos) return {};
  const size_t quote = commandLine.rfind(u'"', end - 1);
  const size_t start = quote == std::u16string::npos ? 0 : quote + 1;
  return commandLine.substr(start, end - start);
}

// The program of an uninstaller's command line: the quoted first token, or
// else the text up to its ".exe" (an unquoted path may hold blanks).
std::u16string ProgramOf(const std::u16string& commandLine) {
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const size_t close = commandLine.find(u'"', 1);
    return commandLine.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  }
  const size_t exe = support::UpperCase(commandLine).find(u".EXE");
  return exe == std::u16string::npos ? commandLine.substr(0, commandLine.find(u' ')) : commandLine.substr(0, exe + 4);
}

// The folder part of a path, with its "\"; empty for a bare file name.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string Unquoted(std::u16string text) {
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  return text;
}

class Search {
 public:
  explicit Search(RemainsSearch& out) : out_(out) {}

  // One part of the search: an error inside it is that part's failure, and
  // the others are still searched.
  void Part(const std::u16string& part, const std::function<void()>& search) {
    try {
      search();
    } catch (const std::exception& e) {
      Fail(part, std::nullopt, platform::FromUtf8(e.what()));
    } catch (...) {
      Fail(part, std::nullopt, u"erro inesperado");
    }
  }

  void Fail(const std::u16string& part, std::optional<std::uint32_t> error, const std::u16string& message) {
    out_.failures.push_back(RemainsFailure{part, error, message});
  }

  void Add(Remain remain) { out_.remains.push_back(std::move(remain)); }

  // A key that is missing holds nothing; one that cannot be opened for
  // another reason (refused) is a part of the machine not looked at.
  std::unique_ptr<platform::RegistryKey> OpenForListing(const std::u16string& path) {
    std::uint32_t error = 0;
    auto key = platform::Reg().OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &error);
    if (!key && error != 0 && error != kErrorFileNotFound) {
      Fail(u"registry:HKLM\\" + path, error, u"a chave do registro n\u00E3o p\u00F4de ser aberta para leitura");
    }
    return key;
  }

 private:
  RemainsSearch& out_;
};

void FindServices(Search& search) {
  std::uint32_t error = 0;
  auto services = platform::Svc().List(&error);
  if (!services) {
    search.Fail(u"services", error, u"o gerenciador de servi\u00E7os n\u00E3o p\u00F4de ser consultado");
    return;
  }
  for (const auto& service : *services) {
    if (!service.startType) {
      // A service whose configuration could not be read shows no command
      // line: it might be Firebird's, so the answer cannot be complete.
      if (service.configError != kErrorServiceDoesNotExist && service.configError != kErrorServiceMarkedForDelete) {
        search.Fail(u"service:" + service.name, service.configError ? std::optional(service.configError) : std::nullopt,
                    u"a configura\u00E7\u00E3o do servi\u00E7o n\u00E3o p\u00F4de ser lida");
      }
      continue;
    }
    if (!StartsServerProgram(service.binaryPath)) continue;
    search.Add(
        RemainingService{service.name, service.displayName, service.binaryPath, *service.startType, service.state});
  }
}

void FindUninstallEntries(Search& search) {
  for (const auto& [view, path] : kUninstallKeys) {
    auto key = search.OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->SubKeyNames()) {
      const std::u16string entry = std::u16string(path) + u"\\" + name;
      const std::u16string displayName = Text(entry, u"DisplayName");
      // Installers spell it "Firebird" and "FireBird".
      if (support::UpperCase(displayName).find(u"FIREBIRD") == std::u16string::npos) continue;
      RemainingUninstallEntry found{view, name, displayName, Text(entry, u"DisplayVersion"),
                                    Text(entry, u"InstallLocation"), Text(entry, u"UninstallString"), {}};
      // Without a location of its own, the folder its uninstaller sits in
      // is the installation's (as installers lay them out).
      std::u16string folder = Unquoted(found.installLocation);
      if (folder.empty()) folder = FolderOf(ProgramOf(found.uninstallString));
      found.serverProgram = ServerProgramIn(folder);
      search.Add(std::move(found));
    }
  }
}

void FindInstances(Search& search) {
  for (const auto& [view, path] : kInstanceKeys) {
    auto key = search.OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->ValueNames()) {
      const std::u16string folder = Text(path, name);
      const bool exists = !folder.empty() && platform::Files().DirectoryExists(folder);
      search.Add(RemainingInstance{view, name, folder, exists, exists ? ServerProgramIn(folder) : std::u16string()});
    }
  }
}

void FindStartupEntries(Search& search) {
  for (const auto& [view, keyName, path] : kStartupKeys) {
    auto key = search.OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->ValueNames()) {
      const std::u16string command = ReadRegistryValue(kMachine, path, name, u"", u"STRING");
      if (!StartsServerProgram(command)) continue;
      const std::u16string program = ServerProgramOf(command);
      // The program itself, or another server program beside it.
      std::u16string evidence = FolderOf(program).empty() || !platform::Files().FileExists(program)
                                    ? ServerProgramIn(FolderOf(program))
                                    : program;
      search.Add(RemainingStartupEntry{view, keyName, name, command, evidence});
    }
  }
}

// One listing per folder: the names come back as they are spelled on disk.
void FindServerPrograms(Search& search, const std::vector<std::u16string>& candidateDirs) {
  std::set<std::u16string> seen;  // upper case: the located folder and the scan may name one twice
  for (const std::u16string& dir : candidateDirs) {
    const std::u16string root = IncludeEnding(u"\\", dir);
    for (const std::u16string& folder : {root, root + u"bin\\"}) {
      auto listing = platform::Files().FindFirst(folder + u"*.exe");
      if (!listing) continue;
      platform::FindData entry;
      while (listing->Next(entry)) {
        if (entry.attributes & platform::kAttrDirectory) continue;
        if (!IsServerProgramName(entry.name)) continue;
        const std::u16string path = folder + entry.name;
        if (seen.insert(support::UpperCase(path)).second) search.Add(RemainingServerProgram{path});
      }
    }
  }
}

// A server runs from wherever it was started; its program's path says
// which installation it belongs to.
void FindRunningServers(Search& search, const std::vector<std::u16string>& candidateDirs) {
  auto snapshot = platform::Procs().Snapshot();
  if (!snapshot) {
    search.Fail(u"processes", std::nullopt, u"a lista de processos n\u00E3o p\u00F4de ser obtida");
    return;
  }
  for (const auto& entry : *snapshot) {
    if (entry.pid == 0 || !IsServerProgramName(entry.exeFile)) continue;
    std::optional<std::u16string> path;
    if (auto process = platform::Procs().Open(entry.pid, platform::kProcessQueryLimitedInformation)) {
      path = process->ImagePath();
    }
    search.Add(RemainingRunningServer{entry.exeFile, entry.pid, path, path && !LiesIn(*path, candidateDirs)});
  }
}

// System32 and SysWOW64. A 32-bit program on 64-bit Windows that asks for
// System32 is shown SysWOW64 instead; the real System32 is reached there
// through the alias Sysnative, which exists for such programs alone. Paths
// are reported by their real names.
void FindClientLibraries(Search& search) {
  std::u16string windows = platform::Env().Get(u"SystemRoot").value_or(std::u16string());
  if (windows.empty()) return;
  windows = IncludeEnding(u"\\", windows);
  const std::u16string nativeAlias = windows + u"Sysnative\\";
  const bool redirected = platform::Files().DirectoryExists(nativeAlias);
  struct Folder {
    std::u16string reach, report;
  };
  const Folder folders[] = {
      {redirected ? nativeAlias : windows + u"System32\\", windows + u"System32\\"},
      {windows + u"SysWOW64\\", windows + u"SysWOW64\\"},
  };
  for (const auto& folder : folders) {
    for (const char16_t* library : kClientLibraries) {
      if (platform::Files().FileExists(folder.reach + library)) {
        search.Add(RemainingClientLibrary{folder.report + library});
      }
    }
  }
}

}  // namespace

bool StartsServerProgram(const std::u16string& binaryPath) {
  return ServerProgramEnd(binaryPath) != std::u16string::npos;
}

std::u16string ServerProgramIn(const std::u16string& folder) {
  if (folder.empty()) return {};
  const std::u16string root = IncludeEnding(u"\\", folder);
  for (const std::u16string& where : {root, root + u"bin\\"}) {
    // Listed rather than tested name by name: the path then says the name
    // as it is spelled on disk.
    auto listing = platform::Files().FindFirst(where + u"*.exe");
    if (!listing) continue;
    platform::FindData entry;
    while (listing->Next(entry)) {
      if (!(entry.attributes & platform::kAttrDirectory) && IsServerProgramName(entry.name)) return where + entry.name;
    }
  }
  return {};
}

bool LiesIn(const std::u16string& path, const std::vector<std::u16string>& folders) {
  const std::u16string upper = support::UpperCase(path);
  for (const std::u16string& folder : folders) {
    if (folder.empty()) continue;
    const std::u16string root = support::UpperCase(IncludeEnding(u"\\", folder));
    if (upper.size() > root.size() && upper.compare(0, root.size(), root) == 0) return true;
  }
  return false;
}

RemainsSearch FindFirebirdRemains(const std::vector<std::u16string>& candidateDirs) {
  RemainsSearch result;
  Search search(result);
  search.Part(u"services", [&] { FindServices(search); });
  search.Part(u"uninstallEntries", [&] { FindUninstallEntries(search); });
  search.Part(u"instances", [&] { FindInstances(search); });
  search.Part(u"startupEntries", [&] { FindStartupEntries(search); });
  search.Part(u"serverPrograms", [&] { FindServerPrograms(search, candidateDirs); });
  search.Part(u"processes", [&] { FindRunningServers(search, candidateDirs); });
  search.Part(u"clientLibraries", [&] { FindClientLibraries(search); });
  return result;
}

bool IsServer(const Remain& remain) {
  return std::visit(
      [](const auto& r) -> bool {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RemainingUninstallEntry> || std::is_same_v<R, RemainingInstance> ||
                      std::is_same_v<R, RemainingStartupEntry>) {
          return !r.serverProgram.empty();
        } else {
          return !std::is_same_v<R, RemainingClientLibrary> && !std::is_same_v<R, RemainingUnfinishedRetire>;
        }
      },
      remain);
}

bool ServerRemains(const std::vector<Remain>& remains) {
  for (const Remain& remain : remains) {
    if (IsServer(remain)) return true;
  }
  return false;
}
