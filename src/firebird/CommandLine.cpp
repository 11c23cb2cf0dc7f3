#include "firebird/CommandLine.h"

#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

using support::FileNameOf;

bool EndsWithExe(const std::u16string& path) {
  const std::u16string upper = support::UpperCase(path);
  return upper.size() >= 4 && upper.compare(upper.size() - 4, 4, u".EXE") == 0;
}

// Windows runs "name.exe" for a program named without an extension.
std::u16string WithProgramExtension(const std::u16string& path) {
  if (path.empty()) return path;
  return FileNameOf(path).find(u'.') == std::u16string::npos ? path + u".exe" : path;
}

bool IsAbsolute(const std::u16string& path) {
  return (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) || path.rfind(u"\\\\", 0) == 0;
}

}  // namespace

std::u16string CommandLineProgram(const std::u16string& commandLine) {
  size_t from = 0;
  while (from < commandLine.size() && IsBlank(commandLine[from])) ++from;
  if (from == commandLine.size()) return {};
  if (commandLine[from] == u'"') {
    const size_t close = commandLine.find(u'"', from + 1);
    const size_t length = close == std::u16string::npos ? std::u16string::npos : close - from - 1;
    return WithProgramExtension(commandLine.substr(from + 1, length));
  }
  std::vector<std::u16string> runs;
  for (size_t at = from; at <= commandLine.size(); ++at) {
    if (at == commandLine.size() || IsBlank(commandLine[at])) {
      if (at > from && !IsBlank(commandLine[at - 1])) runs.push_back(commandLine.substr(from, at - from));
    }
  }
  for (const std::u16string& run : runs) {
    const std::u16string program = WithProgramExtension(run);
    if (IsAbsolute(program) && platform::Files().FileExists(program)) return program;
  }
  for (const std::u16string& run : runs) {
    if (EndsWithExe(run)) return run;
  }
  return WithProgramExtension(runs.front());
}
