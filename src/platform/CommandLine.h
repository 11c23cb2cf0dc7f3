#pragma once
// Reading a command line as Windows does: which program it starts. It sits
// here, beside the seam, so that the preview's judgement of a start and the
// run's reading of services and uninstallers are one reading.
#include <string>

#include "platform/FileSystem.h"

namespace platform {

// The program a command line starts, read as CreateProcess and the service
// manager read it: a quoted first part as it stands; unquoted, the words up
// to a blank, trying the shortest run first and taking the first that names
// an existing file in `files` (so "C:\Program Files\X\a.exe -s" runs a.exe
// unless a "C:\Program.exe" exists). When none exists (a program already
// removed), the shortest run whose name ends in ".exe", else the first word.
// A name without an extension gets ".exe", as Windows adds it. The rest of
// the line is arguments, whatever programs it names. Empty for a blank line.
std::u16string CommandLineProgram(const std::u16string& commandLine, FileSystem& files);

// The same, probing the installed platform's files.
std::u16string CommandLineProgram(const std::u16string& commandLine);

}  // namespace platform
