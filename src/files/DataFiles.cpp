#include "files/DataFiles.h"

#include <chrono>
#include <cstdio>

#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

constexpr std::uint64_t kKiB = 1024;

std::uint16_t Word(std::string_view bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The extension of a file name in upper case, with its dot; empty without one.
std::u16string ExtensionOf(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : support::UpperCase(name.substr(dot));
}

// Every file of the tree at `folder` (ending with "\\") into `files`, and
// with `data` those that hold data: one walk serves both.
void CollectTree(const std::u16string& folder, std::vector<TreeFile>* files, std::vector<DataFile>* data) {
  auto search = platform::Files().FindFirst(folder + u"*");
  if (!search) return;
  std::vector<std::u16string> subfolders;
  platform::FindData entry;
  while (search->Next(entry)) {
    if (platform::IsDotEntry(entry.name)) continue;
    if (entry.attributes & platform::kAttrDirectory) {
      if (!(entry.attributes & platform::kAttrReparsePoint)) subfolders.push_back(folder + entry.name + u"\\");
      continue;
    }
    if (files) files->push_back(TreeFile{folder + entry.name, entry.size});
    if (!data) continue;
    if (auto kind = DataFileKindOf(folder, entry)) {
      data->push_back(DataFile{folder + entry.name, *kind, entry.size, entry.lastWriteTime});
    }
  }
  // The search is closed before going down: one handle open at a time.
  search.reset();
  for (const std::u16string& subfolder : subfolders) CollectTree(subfolder, files, data);
}

std::u16string AsFolder(const std::u16string& folder) { return folder.back() == u'\\' ? folder : folder + u"\\"; }

}  // namespace

std::vector<TreeFile> FindTreeFiles(const std::u16string& folder, std::vector<DataFile>* data) {
  std::vector<TreeFile> found;
  if (!folder.empty()) CollectTree(AsFolder(folder), &found, data);
  return found;
}

bool IsDatabaseHeader(std::string_view head) {
  if (head.size() < 20 || static_cast<unsigned char>(head[0]) != 1) return false;
  const std::uint16_t pageSize = Word(head, 16);
  if (pageSize != 1024 && pageSize != 2048 && pageSize != 4096 && pageSize != 8192 && pageSize != 16384 &&
      pageSize != 32768) {
    return false;
  }
  // The major version is the low 15 bits: Firebird's carry the flag and
  // count from 10 (its 1.0), InterBase's count from 8 (its 4.0) without it.
  const std::uint16_t ods = Word(head, 18);
  const std::uint16_t major = ods & 0x7FFF;
  constexpr std::uint16_t kFirebirdFlag = 0x8000;
  return (ods & kFirebirdFlag) != 0 ? major >= 10 && major <= 31 : major >= 8 && major <= 31;
}

std::optional<DataFileKind> DataFileKindOf(const std::u16string& folder, const platform::FindData& entry) {
  if (entry.attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)) return std::nullopt;
  const std::u16string extension = ExtensionOf(entry.name);
  if (extension == u".FBK" || extension == u".GBK") return DataFileKind::Backup;
  // A database by its name needs no look inside: a header that cannot be
  // read (or that a tool of its own has changed) does not make it less so.
  if (extension == u".FDB" || extension == u".GDB") return DataFileKind::Database;
  if (entry.size < kKiB || entry.size % kKiB != 0) return std::nullopt;
  std::uint32_t error = 0;
  auto head = platform::Files().ReadFileHead(folder + entry.name, kDatabaseHeadBytes, error);
  if (head && IsDatabaseHeader(*head)) return DataFileKind::Database;
  return std::nullopt;
}

std::vector<DataFile> FindDataFiles(const std::u16string& folder) {
  std::vector<DataFile> found;
  if (!folder.empty()) CollectTree(AsFolder(folder), nullptr, &found);
  return found;
}

std::optional<std::string> FileTimeUtcText(std::uint64_t fileTime) {
  // FILETIME counts 100 ns from 1601-01-01; 9999-12-31 is the last day the
  // text can hold.
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsTo1970 = 11644473600LL;
  if (fileTime == 0) return std::nullopt;
  const std::int64_t unixSeconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsTo1970;
  using namespace std::chrono;
  const sys_seconds at{seconds{unixSeconds}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  if (static_cast<int>(date.year()) > 9999) return std::nullopt;
  const hh_mm_ss<seconds> time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return std::string(text);
}
