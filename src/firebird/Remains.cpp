// The search for Firebird left behind. Everything here reads: the service
// manager with enumeration rights, registry keys opened for reading, the
// process list with the least access that gives a program's path, and
// existence tests and listings of a few folders.
#include "firebird/Remains.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <set>

#include "files/FolderSet.h"
#include "platform/CommandLine.h"
#include "firebird/ServerPrograms.h"
#include "firebird/ServiceStop.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "support/RegistryReader.h"
#include "support/Strings.h"

namespace {

using platform::CommandLineProgram;
using support::FileNameOf;
using support::FolderOf;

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

bool IsServerProgramPath(const std::u16string& path) { return IsServerProgramName(FileNameOf(path)); }

std::u16string Unquoted(std::u16string text) {
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  return text;
}

// Variables every session of the machine has alike, so a run as SYSTEM
// expands them as the program that wrote the value meant them. The Program
// Files pair is the registry view's own (below); anything else (%APPDATA%,
// %USERPROFILE%, %TEMP%...) is a user's logon's or unknown.
constexpr std::array<const char16_t*, 12> kMachineVariables = {
    u"SystemDrive",        u"SystemRoot",      u"windir",
    u"ProgramData",        u"ALLUSERSPROFILE", u"PUBLIC",
    u"ProgramFiles(x86)",  u"ProgramW6432",    u"CommonProgramFiles(x86)",
    u"CommonProgramW6432", u"ComSpec",         u"DriverData",
};

std::optional<std::u16string> Variable(const std::u16string& name) { return platform::Env().Get(name); }

// A 64-bit program's %ProgramFiles% is the 64-bit folder, which a 32-bit
// process such as this one reads in ProgramW6432 (its own ProgramFiles is
// the 32-bit folder); a 32-bit program's is ProgramFiles(x86). On 32-bit
// Windows neither exists and ProgramFiles is the only folder. Likewise for
// the common files folder.
std::optional<std::u16string> ViewVariable(const std::u16string& upperName, RegistryView view) {
  struct Pair {
    const char16_t *name, *bits64, *bits32;
  };
  static constexpr Pair kPairs[] = {
      {u"PROGRAMFILES", u"ProgramW6432", u"ProgramFiles(x86)"},
      {u"COMMONPROGRAMFILES", u"CommonProgramW6432", u"CommonProgramFiles(x86)"},
  };
  for (const Pair& pair : kPairs) {
    if (upperName != pair.name) continue;
    if (auto value = Variable(view == RegistryView::Bits64 ? pair.bits64 : pair.bits32)) return value;
    auto own = Variable(pair.name);
    // Without ProgramW6432 the 64-bit folder is the run's own one without
    // " (x86)", as the locator reads it.
    if (own && view == RegistryView::Bits64) {
      if (const size_t x86 = own->find(u" (x86)"); x86 != std::u16string::npos) own->erase(x86, 6);
    }
    return own;
  }
  return std::nullopt;
}

// A REG_EXPAND_SZ value's text as its own registry view means it. Nothing
// when it uses a variable this run cannot stand for (a user's, an unknown
// one, or a machine's that is not set); `unexpandable` then names it.
std::optional<std::u16string> Expand(const std::u16string& text, RegistryView view, std::u16string& unexpandable) {
  std::u16string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u'%', at);
    const size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
    // A lone "%" and "%%" stand for themselves, as Windows leaves them.
    if (close == std::u16string::npos || close == open + 1) {
      const size_t upTo = close == std::u16string::npos ? text.size() : close + 1;
      out += text.substr(at, upTo - at);
      at = upTo;
      continue;
    }
    out += text.substr(at, open - at);
    const std::u16string name = text.substr(open + 1, close - open - 1);
    const std::u16string upper = support::UpperCase(name);
    std::optional<std::u16string> value = ViewVariable(upper, view);
    if (!value) {
      for (const char16_t* machine : kMachineVariables) {
        if (upper == support::UpperCase(machine)) value = Variable(name);
      }
    }
    if (!value) {
      unexpandable = name;
      return std::nullopt;
    }
    out += *value;
    at = close + 1;
  }
  return out;
}

class Search {
 public:
  explicit Search(RemainsSearch& out) : out_(out) {}

  // One part of the search: an error inside it is that part's failure, and
  // the others are still searched.
  void Part(const std::u16string& part, const std::function<void()>& search) {
    section_ = part;
    try {
      search();
    } catch (const std::exception& e) {
      Fail(part, std::nullopt, platform::FromUtf8(e.what()));
    } catch (...) {
      // One part of the look failed: it is recorded as failed, so the search
      // never reads as complete, and the other parts still run.
      Fail(part, std::nullopt, u"erro inesperado");
    }
  }

  void Fail(const std::u16string& part, std::optional<std::uint32_t> error, const std::u16string& message) {
    out_.failures.push_back(RemainsFailure{part, error, message, section_});
  }
  void Fail(RemainsFailure failure) {
    failure.section = section_;
    out_.failures.push_back(std::move(failure));
  }

  void Add(Remain remain) { out_.remains.push_back(std::move(remain)); }

  // A text value of HKLM\`key` as Windows uses it: REG_EXPAND_SZ expanded
  // as its view means it. Empty when missing. When it uses a variable this
  // run cannot expand, the text as stored, and `unexpandable` names it.
  static std::u16string UsedText(const std::u16string& key, const std::u16string& value, RegistryView view,
                                 std::u16string& unexpandable) {
    const auto stored = ReadRegistryText(kMachine, key, value);
    if (!stored) return {};
    if (!stored->expandable) return stored->text;
    return Expand(stored->text, view, unexpandable).value_or(stored->text);
  }

  // What a value names could not be looked at: guessing a user's folder
  // could read a server as gone.
  void FailUnexpandable(const std::u16string& key, const std::u16string& value, const std::u16string& variable) {
    Fail(u"registry:HKLM\\" + key + u"\\" + value, std::nullopt,
         u"o valor usa %" + variable +
             u"%, que s\u00F3 a sess\u00E3o de um usu\u00E1rio define ou que a execu\u00E7\u00E3o n\u00E3o "
             u"conhece: o que ele nomeia n\u00E3o p\u00F4de ser examinado");
  }

  // ServerProgramIn, with a folder that could not be listed said as a
  // failure when no server program was found anyway.
  std::u16string ServerProgramIn(const std::u16string& folder) {
    std::vector<RemainsFailure> refused;
    std::u16string program = ::ServerProgramIn(folder, &refused);
    if (!program.empty()) return program;
    for (RemainsFailure& failure : refused) {
      const bool said = std::any_of(out_.failures.begin(), out_.failures.end(),
                                    [&](const RemainsFailure& f) { return f.part == failure.part; });
      if (!said) Fail(std::move(failure));
    }
    return program;
  }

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
  std::u16string section_;  // the part being searched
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
      std::u16string locationVariable, uninstallVariable;
      RemainingUninstallEntry found{view,
                                    name,
                                    displayName,
                                    Text(entry, u"DisplayVersion"),
                                    Search::UsedText(entry, u"InstallLocation", view, locationVariable),
                                    Search::UsedText(entry, u"UninstallString", view, uninstallVariable),
                                    {}};
      // Without a location of its own, the folder its uninstaller sits in
      // is the installation's (as installers lay them out).
      std::u16string folder = Unquoted(found.installLocation);
      if (!locationVariable.empty()) {
        search.FailUnexpandable(entry, u"InstallLocation", locationVariable);
      } else if (folder.empty() && !uninstallVariable.empty()) {
        search.FailUnexpandable(entry, u"UninstallString", uninstallVariable);
      } else {
        if (folder.empty()) folder = FolderOf(CommandLineProgram(found.uninstallString));
        found.serverProgram = search.ServerProgramIn(folder);
      }
      search.Add(std::move(found));
    }
  }
}

void FindInstances(Search& search) {
  for (const auto& [view, path] : kInstanceKeys) {
    auto key = search.OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->ValueNames()) {
      std::u16string variable;
      const std::u16string folder = Search::UsedText(path, name, view, variable);
      if (!variable.empty()) search.FailUnexpandable(path, name, variable);
      const bool exists = variable.empty() && !folder.empty() && platform::Files().DirectoryExists(folder);
      search.Add(RemainingInstance{view, name, folder, exists, exists ? search.ServerProgramIn(folder) : u""});
    }
  }
}

void FindStartupEntries(Search& search) {
  for (const auto& [view, keyName, path] : kStartupKeys) {
    auto key = search.OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->ValueNames()) {
      std::u16string variable;
      const std::u16string command = Search::UsedText(path, name, view, variable);
      const std::u16string program = CommandLineProgram(command);
      if (!variable.empty()) {
        // Only a value that could start a server leaves the answer open:
        // one that names a server program, or whose program's very name
        // comes from a variable.
        if (IsServerProgramPath(program) || FileNameOf(program).find(u'%') != std::u16string::npos) {
          search.FailUnexpandable(path, name, variable);
        }
        continue;
      }
      if (!IsServerProgramPath(program)) continue;
      // The program itself, or another server program beside it.
      std::u16string evidence = FolderOf(program).empty() || !platform::Files().FileExists(program)
                                    ? search.ServerProgramIn(FolderOf(program))
                                    : program;
      search.Add(RemainingStartupEntry{view, keyName, name, command, evidence});
    }
  }
}

RemainsFailure RefusedListing(const std::u16string& folder, std::uint32_t error) {
  return RemainsFailure{u"folder:" + folder, error, u"a pasta n\u00E3o p\u00F4de ser listada"};
}

// One listing per folder: the names come back as they are spelled on disk.
void FindServerPrograms(Search& search, const std::vector<std::u16string>& candidateDirs) {
  std::set<std::u16string> seen;  // upper case: the located folder and the scan may name one twice
  for (const std::u16string& dir : candidateDirs) {
    const std::u16string root = IncludeEnding(u"\\", dir);
    for (const std::u16string& folder : {root, root + u"bin\\"}) {
      std::uint32_t error = 0;
      auto listing = platform::Files().FindFirst(folder + u"*.exe", &error);
      if (!listing) {
        if (!platform::MissingFolderError(error) && seen.insert(support::UpperCase(folder)).second) {
          search.Fail(RefusedListing(folder, error));
        }
        continue;
      }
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
void FindRunningServers(Search& search, const FolderSet& runFolders) {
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
    search.Add(RemainingRunningServer{entry.exeFile, entry.pid, path, path && !runFolders.Holds(*path)});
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
  return IsServerProgramPath(CommandLineProgram(binaryPath));
}

std::u16string ServerProgramIn(const std::u16string& folder, std::vector<RemainsFailure>* refused) {
  if (folder.empty()) return {};
  const std::u16string root = IncludeEnding(u"\\", folder);
  for (const std::u16string& where : {root, root + u"bin\\"}) {
    // Listed rather than tested name by name: the path then says the name
    // as it is spelled on disk.
    std::uint32_t error = 0;
    auto listing = platform::Files().FindFirst(where + u"*.exe", &error);
    if (!listing) {
      if (refused && !platform::MissingFolderError(error)) refused->push_back(RefusedListing(where, error));
      continue;
    }
    platform::FindData entry;
    while (listing->Next(entry)) {
      if (!(entry.attributes & platform::kAttrDirectory) && IsServerProgramName(entry.name)) return where + entry.name;
    }
  }
  return {};
}

std::vector<ServerFolder> ServerFolders(const std::vector<Remain>& remains) {
  std::vector<ServerFolder> folders;
  for (const Remain& remain : remains) {
    if (!IsServer(remain)) continue;
    std::visit(
        [&folders](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, RemainingService>) {
            folders.push_back({FolderOf(CommandLineProgram(r.binaryPath)), u"servi\u00E7o " + r.name});
          } else if constexpr (std::is_same_v<R, RemainingUninstallEntry>) {
            std::u16string folder = Unquoted(r.installLocation);
            if (folder.empty()) folder = FolderOf(CommandLineProgram(r.uninstallString));
            folders.push_back({folder, u"entrada de desinstala\u00E7\u00E3o " + r.key});
          } else if constexpr (std::is_same_v<R, RemainingInstance>) {
            folders.push_back({r.folder, u"inst\u00E2ncia registrada " + r.name});
          } else if constexpr (std::is_same_v<R, RemainingStartupEntry>) {
            folders.push_back(
                {FolderOf(r.serverProgram), u"entrada de inicializa\u00E7\u00E3o " + r.key + u" " + r.name});
          } else if constexpr (std::is_same_v<R, RemainingRunningServer>) {
            if (r.path) {
              folders.push_back({FolderOf(*r.path), u"servidor em execu\u00E7\u00E3o " + r.image + u" (PID " +
                                                        support::Digits(r.pid, 0) + u")"});
            }
          }
        },
        remain);
  }
  std::erase_if(folders, [](const ServerFolder& f) { return f.folder.empty(); });
  return folders;
}

RemainsSearch FindFirebirdRemains(const std::vector<std::u16string>& candidateDirs,
                                  const std::vector<std::u16string>* removedFolders) {
  const FolderSet runFolders(removedFolders ? *removedFolders : candidateDirs);
  RemainsSearch result;
  Search search(result);
  search.Part(u"services", [&] { FindServices(search); });
  search.Part(u"uninstallEntries", [&] { FindUninstallEntries(search); });
  search.Part(u"instances", [&] { FindInstances(search); });
  search.Part(u"startupEntries", [&] { FindStartupEntries(search); });
  search.Part(u"serverPrograms", [&] { FindServerPrograms(search, candidateDirs); });
  search.Part(u"processes", [&] { FindRunningServers(search, runFolders); });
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
          // A held, clock-left or look-failed folder is no server of its own:
          // the servers it holds are items of their own.
          return !std::is_same_v<R, RemainingClientLibrary> && !std::is_same_v<R, RemainingUnfinishedRetire> &&
                 !std::is_same_v<R, RemainingLookFailedOldFolder> && !std::is_same_v<R, RemainingHeldFolder> &&
                 !std::is_same_v<R, RemainingIgnoredHold> && !std::is_same_v<R, RemainingClockLeftFolder> &&
                 !std::is_same_v<R, RemainingHoldLookFailed>;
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
