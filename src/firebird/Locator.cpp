#include "firebird/Locator.h"

#include <array>
#include <exception>

#include "files/Listing.h"
#include "platform/Platform.h"
#include "support/RegistryReader.h"
#include "support/Strings.h"
#include "support/StringList.h"

namespace {

struct RegistrySource {
  const char16_t* root;
  const char16_t* key;
  const char16_t* value;
};

// In the 64-bit view: a 64-bit server's registration comes first, a 32-bit
// server's (under Wow6432Node) third. The keys are used exactly as written,
// trailing "\" and all.
constexpr std::array<RegistrySource, 4> kRegistrySources = {{
    {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances", u"DefaultInstance"},
    {u"HKEY_CURRENT_USER", u"Software\\Corvaldi Sistemas\\FireBird\\", u"Directory"},
    {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Wow6432Node\\Firebird Project\\Firebird Server\\Instances\\",
     u"DefaultInstance"},
    {u"HKEY_LOCAL_MACHINE", u"Software\\Borland\\InterBase\\CurrentVersion\\", u"RootDirectory"},
}};

void ListFirebirdFolder(const std::u16string& programFiles, TStringList& list) {
  if (programFiles.empty()) return;
  const auto folder = IncludeEnding(u"\\", programFiles) + u"Firebird\\";
  if (platform::Files().DirectoryExists(folder)) ListDirectories(folder, list, false, true);
}

}  // namespace

bool ValidateFirebirdRoot(std::u16string& Path) {
  if (Path.empty()) return false;
  Path = IncludeEnding(u"\\", Path);
  auto& files = platform::Files();
  if (files.FileExists(Path + u"bin\\fbclient.dll") && files.FileExists(Path + u"bin\\fbserver.exe")) {
    Path += u"bin\\";
    return true;
  }
  if (files.FileExists(Path + u"fbclient.dll") && files.FileExists(Path + u"firebird.exe")) return true;
  Path.clear();
  return false;
}

std::array<std::u16string, 2> ProgramFilesRoots() {
  auto& env = platform::Env();
  std::array<std::u16string, 2> roots;
  roots[0] = support::RemoveFirst(env.Get(u"ProgramFiles").value_or(u""), u" (x86)");
  try {
    roots[1] = env.Get(u"ProgramFiles(x86)").value_or(u"");
  } catch (const std::exception&) {
    // A 32-bit Windows has no second root: one that cannot be read is none.
    roots[1].clear();
  }
  return roots;
}

std::u16string ScanProgramFilesForFirebird() {
  TStringList list;
  for (const auto& root : ProgramFilesRoots()) ListFirebirdFolder(root, list);

  for (int i = 0; i < list.Count(); ++i) {
    std::u16string candidate = list[i];
    if (ValidateFirebirdRoot(candidate)) return candidate;
  }
  return u"";
}

std::u16string GetFirebirdDirectory(bool ShortPath) {
  std::u16string result;
  bool found = false;
  for (const auto& source : kRegistrySources) {
    result = ReadRegistryValue(source.root, source.key, source.value, u"", u"STRING");
    if (ValidateFirebirdRoot(result)) {
      found = true;
      break;
    }
  }
  if (!found) result = ScanProgramFilesForFirebird();
  if (!result.empty() && ShortPath) result = platform::Files().ShortPathName(result).value_or(u"");
  return result;
}
