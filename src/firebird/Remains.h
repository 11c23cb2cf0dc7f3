#pragma once
// Firebird that a run leaves on a machine: a server it cannot see (a second
// instance, a service or an installation outside the folders it works, a
// server program an uninstaller left behind), found by signs the removal
// itself does not use. Looking only: nothing found here is changed.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Where a registry entry was found on 64-bit Windows: the 64-bit programs'
// keys, or the 32-bit programs' copy below SOFTWARE\Wow6432Node.
enum class RegistryView { Bits64, Bits32 };

// A service that starts one of the server programs.
struct RemainingService {
  std::u16string name;
  std::u16string displayName;
  std::u16string binaryPath;  // the command line as registered
  std::uint32_t startType = 0;  // platform::kServiceBootStart ... kServiceDisabled
  std::uint32_t state = 0;      // platform::kServiceStopped ... kServicePaused
};

// An "Apps & features" entry whose name says Firebird. Missing values are
// empty.
struct RemainingUninstallEntry {
  RegistryView view = RegistryView::Bits64;
  std::u16string key;  // the entry's own subkey name
  std::u16string displayName;
  std::u16string version;
  std::u16string installLocation;
  std::u16string uninstallString;
};

// A named server instance registered for Firebird's own tools.
struct RemainingInstance {
  RegistryView view = RegistryView::Bits64;
  std::u16string name;
  std::u16string folder;
  bool folderExists = false;
};

// A server program still on disk in a folder the run worked.
struct RemainingServerProgram {
  std::u16string path;
};

// A client library installers copy into the system folders for other
// programs: no server, reported for completeness.
struct RemainingClientLibrary {
  std::u16string path;
};

// An uninstaller or service tool the run did not start because a standard
// user could have replaced it: its installation stays for a person.
struct RemainingUntrustedProgram {
  std::u16string path;
  std::u16string reason;
};

using Remain = std::variant<RemainingService, RemainingUninstallEntry, RemainingInstance, RemainingServerProgram,
                            RemainingClientLibrary, RemainingUntrustedProgram>;

// Every sign, in this order: services, uninstall entries, instance
// registrations (each in the 64-bit view, then the 32-bit one), server
// programs in `candidateDirs` (each folder and its "bin\" subfolder, in the
// run's order) and client libraries in the system folders. A sign that
// cannot be read (the service manager refuses, a key is missing) adds
// nothing.
std::vector<Remain> FindFirebirdRemains(const std::vector<std::u16string>& candidateDirs);

// True when one of `remains` is a server a run does not remove: a service,
// an uninstall entry, an instance whose folder exists or a server program.
// Client libraries never count.
bool ServerRemains(const std::vector<Remain>& remains);

// Whether a service's command line starts one of the server programs: the
// program's file name, in any letter case, standing alone after a path
// separator, a quote, a blank or the start, and before a quote, a blank or
// the end.
bool StartsServerProgram(const std::u16string& binaryPath);
