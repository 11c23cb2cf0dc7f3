// The search for Firebird left behind. Everything here reads: the service
// manager with enumeration rights, registry keys opened for reading, and
// existence tests and listings of a few folders.
#include "firebird/Remains.h"

#include <array>
#include <memory>
#include <set>

#include "firebird/ServerPrograms.h"
#include "platform/Platform.h"
#include "support/RegistryReader.h"
#include "support/Strings.h"

namespace {

constexpr char16_t kMachine[] = u"HKEY_LOCAL_MACHINE";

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

constexpr std::array<const char16_t*, 2> kClientLibraries = {u"fbclient.dll", u"gds32.dll"};

std::u16string Text(const std::u16string& key, const std::u16string& value) {
  return ReadRegistryValue(kMachine, key, value, u"", u"STRING");
}

std::unique_ptr<platform::RegistryKey> OpenForListing(const std::u16string& path) {
  return platform::Reg().OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead);
}

bool IsBoundary(char16_t c) { return c == u'\\' || c == u'/' || c == u'"' || c == u' '; }

void FindServices(std::vector<Remain>& out) {
  auto services = platform::Svc().List();
  if (!services) return;
  for (const auto& service : *services) {
    // A service whose configuration could not be read shows no command line
    // and so cannot be told to be Firebird's.
    if (!service.startType || !StartsServerProgram(service.binaryPath)) continue;
    out.push_back(
        RemainingService{service.name, service.displayName, service.binaryPath, *service.startType, service.state});
  }
}

void FindUninstallEntries(std::vector<Remain>& out) {
  for (const auto& [view, path] : kUninstallKeys) {
    auto key = OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->SubKeyNames()) {
      const std::u16string entry = std::u16string(path) + u"\\" + name;
      const std::u16string displayName = Text(entry, u"DisplayName");
      // Installers spell it "Firebird" and "FireBird".
      if (support::UpperCase(displayName).find(u"FIREBIRD") == std::u16string::npos) continue;
      out.push_back(RemainingUninstallEntry{view, name, displayName, Text(entry, u"DisplayVersion"),
                                            Text(entry, u"InstallLocation"), Text(entry, u"UninstallString")});
    }
  }
}

void FindInstances(std::vector<Remain>& out) {
  for (const auto& [view, path] : kInstanceKeys) {
    auto key = OpenForListing(path);
    if (!key) continue;
    for (const std::u16string& name : key->ValueNames()) {
      const std::u16string folder = Text(path, name);
      const bool exists = !folder.empty() && platform::Files().DirectoryExists(folder);
      out.push_back(RemainingInstance{view, name, folder, exists});
    }
  }
}

// One listing per folder: the names come back as they are spelled on disk.
void FindServerPrograms(const std::vector<std::u16string>& candidateDirs, std::vector<Remain>& out) {
  std::set<std::u16string> seen;  // upper case: the located folder and the scan may name one twice
  for (const std::u16string& dir : candidateDirs) {
    const std::u16string root = IncludeEnding(u"\\", dir);
    for (const std::u16string& folder : {root, root + u"bin\\"}) {
      auto search = platform::Files().FindFirst(folder + u"*.exe");
      if (!search) continue;
      platform::FindData entry;
      while (search->Next(entry)) {
        if (entry.attributes & platform::kAttrDirectory) continue;
        const std::u16string upper = support::UpperCase(entry.name);
        bool server = false;
        for (const char16_t* program : kFirebirdServerPrograms) server |= upper == support::UpperCase(program);
        if (!server) continue;
        const std::u16string path = folder + entry.name;
        if (seen.insert(support::UpperCase(path)).second) out.push_back(RemainingServerProgram{path});
      }
    }
  }
}

// System32 and SysWOW64. A 32-bit program on 64-bit Windows that asks for
// System32 is shown SysWOW64 instead; the real System32 is reached there
// through the alias Sysnative, which exists for such programs alone. Paths
// are reported by their real names.
void FindClientLibraries(std::vector<Remain>& out) {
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
        out.push_back(RemainingClientLibrary{folder.report + library});
      }
    }
  }
}

}  // namespace

bool StartsServerProgram(const std::u16string& binaryPath) {
  const std::u16string upper = support::UpperCase(binaryPath);
  for (const char16_t* program : kFirebirdServerPrograms) {
    const std::u16string name = support::UpperCase(program);
    for (size_t at = upper.find(name); at != std::u16string::npos; at = upper.find(name, at + 1)) {
      const size_t end = at + name.size();
      const bool startsAlone = at == 0 || IsBoundary(upper[at - 1]);
      const bool endsAlone = end == upper.size() || upper[end] == u'"' || upper[end] == u' ';
      if (startsAlone && endsAlone) return true;
    }
  }
  return false;
}

std::vector<Remain> FindFirebirdRemains(const std::vector<std::u16string>& candidateDirs) {
  std::vector<Remain> remains;
  FindServices(remains);
  FindUninstallEntries(remains);
  FindInstances(remains);
  FindServerPrograms(candidateDirs, remains);
  FindClientLibraries(remains);
  return remains;
}

bool ServerRemains(const std::vector<Remain>& remains) {
  for (const Remain& remain : remains) {
    if (std::holds_alternative<RemainingClientLibrary>(remain)) continue;
    if (const auto* instance = std::get_if<RemainingInstance>(&remain); instance && !instance->folderExists) continue;
    return true;
  }
  return false;
}
