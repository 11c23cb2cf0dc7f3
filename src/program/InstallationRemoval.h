#pragma once
// Removing one installation: stop its service, run its own uninstaller, and
// retire what survives of a "_RT_" directory under a time-stamped name.
#include <string>

// `Dir` ends with "\". Returns normally after a failure in one of its guarded
// steps; other failures propagate and end the run.
void RemoveInstallation(const std::u16string& Dir);
// Stops Firebird for `Dir` with its own service tool where it has one, by
// ending the server processes otherwise. Never fails.
void StopInstallationService(const std::u16string& Dir);

// The name a directory is retired under: `trimmedDir` + "_OLD" + the moment
// as DDMMYY_hhmmss.
std::u16string RetiredName(const std::u16string& trimmedDir);

// Whether `Dir` is a "_RT_" folder (not yet retired) left with neither an
// uninstaller nor a run log: its uninstaller was still at work when the run
// that started it ended. No run retires it on a guess; it stays for a person.
bool IsUnfinishedRetire(const std::u16string& Dir);
