#include "platform/CommandLine.h"

#include <vector>

#include "platform/Platform.h"

namespace platform {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// ASCII case folding is exact here: no other letter folds to one of ".exe".
bool EndsWithExe(const std::u16string& path) {
  static constexpr char16_t kExe[] = u".exe";
  if (path.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (AsciiLower(path[path.size() - 4 + i]) != kExe[i]) return false;
  }
  return true;
}

// Windows runs "name.exe" for a program named without an extension.
std::u16string WithProgramExtension(const std::u16string& path) {
  if (path.empty()) return path;
  return FileNameOf(path).find(u'.') == std::u16string::npos ? path + u".exe" : path;
}

bool IsAbsolute(const std::u16string& path) {
  return (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) || path.rfind(u"\\\\", 0) == 0;
}

// Each run of words from `from` to a blank, shortest first.
std::vector<std::u16string> RunsOfWords(const std::u16string& commandLine, size_t from) {
  std::vector<std::u16string> runs;
  for (size_t at = from; at <= commandLine.size(); ++at) {
    if (at == commandLine.size() || IsBlank(commandLine[at])) {
      if (at > from && !IsBlank(commandLine[at - 1])) runs.push_back(commandLine.substr(from, at - from));
    }
  }
  return runs;
}

}  // namespace

std::u16string CommandLineProgram(const std::u16string& commandLine, FileSystem& files) {
  size_t from = 0;
  while (from < commandLine.size() && IsBlank(commandLine[from])) ++from;
  if (from == commandLine.size()) return {};
  if (commandLine[from] == u'"') {
    const size_t close = commandLine.find(u'"', from + 1);
    const size_t length = close == std::u16string::npos ? std::u16string::npos : close - from - 1;
    return WithProgramExtension(commandLine.substr(from + 1, length));
  }
  const std::vector<std::u16string> runs = RunsOfWords(commandLine, from);
  for (const std::u16string& run : runs) {
    const std::u16string program = WithProgramExtension(run);
    if (IsAbsolute(program) && files.FileExists(program)) return program;
  }
  for (const std::u16string& run : runs) {
    if (EndsWithExe(run)) return run;
  }
  return WithProgramExtension(runs.front());
}

std::u16string CommandLineProgram(const std::u16string& commandLine) {
  return CommandLineProgram(commandLine, Files());
}

}  // namespace platform
