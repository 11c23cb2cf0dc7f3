#pragma once
// Firebird control: where the server is installed, how its service is
// stopped and its processes ended, and how the unit reports errors.
#include <string>

#include "firebird/ErrorNotification.h"

// --- Installation locator ---
//
// The located directory is the one that holds the server's binaries, ending
// with "\"; the empty text means no installation was found.

// Asks the registry (64-bit server, the Corvaldi key, 32-bit server,
// InterBase) and then the Program Files roots. ShortPath gives the 8.3 form,
// or the empty text when there is none.
std::u16string GetFirebirdDirectory(bool ShortPath);
// True when Path is the root of a Firebird installation ("bin\" layout first,
// then the flat one); Path is then rewritten to its binaries directory.
// Otherwise Path becomes empty.
bool ValidateFirebirdRoot(std::u16string& Path);
// The first valid installation among the Firebird folders of the two Program
// Files roots and their immediate subfolders, in listing order.
std::u16string ScanProgramFilesForFirebird();
