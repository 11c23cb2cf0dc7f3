#pragma once
// Installation locator: where the Firebird server is installed.
#include <array>
#include <string>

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
// The two Program Files roots in scan order: "ProgramFiles" without its first
// " (x86)" (a 32-bit process on 64-bit Windows sees the (x86) folder there),
// then "ProgramFiles(x86)". An unset variable, or a second one that cannot
// be read, gives the empty text.
std::array<std::u16string, 2> ProgramFilesRoots();
