#pragma once
// Removing one installation: stop its service, run its own uninstaller, and
// retire what survives of a "_RT_" directory under a time-stamped name.
#include <string>

#include "firebird/ServiceStop.h"

// What a run does with a candidate folder; decided before anything is
// stopped, so that only the folders it removes lose their servers.
enum class FolderFate { Nothing, Uninstall, Retire, Purge };

// How an uninstaller is started: Inno Setup's progress window and none of
// its message boxes, and never a restart. With "/SILENT" alone, a file in
// use makes it ask "restart now?" in a box that nobody sees when the run is
// SYSTEM's; "/SUPPRESSMSGBOXES" alone would answer it "yes".
inline constexpr const char16_t* kUninstallerSwitches = u"/SILENT /SUPPRESSMSGBOXES /NORESTART";

// Uninstall: an uninstaller is there and may be started. Retire: a "_RT_"
// folder with an uninstaller that may not be started, or a retire left
// unfinished. Nothing otherwise. For a folder without "_OLD".
FolderFate InstallationFate(const std::u16string& Dir);

// `Dir` ends with "\". Returns normally after a failure in one of its guarded
// steps; other failures propagate and end the run. Its sweeps keep what
// `scope` keeps (without one, they end every server process).
void RemoveInstallation(const std::u16string& Dir, SweptFolders* scope = nullptr);
// The same with the fate the run already decided for `Dir`, so that its
// uninstaller is judged once for the decision (and once more, held open,
// just before it is started).
void RemoveInstallation(const std::u16string& Dir, SweptFolders* scope, FolderFate decided);
// Stops Firebird for `Dir` with its own service tool where it has one, by
// ending the server processes otherwise, within `scope`. Never fails.
void StopInstallationService(const std::u16string& Dir, SweptFolders* scope = nullptr);

// Whether `Dir` is a "_RT_" folder (not yet retired) left with neither an
// uninstaller nor a run log: its uninstaller was still at work when the run
// that started it ended. No run retires it on a guess; it stays for a person.
bool IsUnfinishedRetire(const std::u16string& Dir);
