#include <cstdint>
#include <memory>
#include <vector>

#include "files/Listing.h"
#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

using platform::FindData;
using support::Digits;

// "YYYYMMDDhhmmsszzz;" + name: orders records oldest first, then by name.
std::u16string SortKey(support::TDateTime date, const std::u16string& name) {
  auto t = support::DecodeDateTime(date);
  return Digits(t.year, 4) + Digits(t.month, 2) + Digits(t.day, 2) + Digits(t.hour, 2) + Digits(t.minute, 2) +
         Digits(t.second, 2) + Digits(t.millisecond, 3) + u";" + name;
}

// Turns a search entry's last-write time into the value FileDate gives for
// the same file, without looking the file up again.
support::TDateTime EntryDate(const FindData& entry) {
  auto& clock = platform::Time();
  auto local = clock.FileTimeToLocal(entry.lastWriteTime);
  if (!local) return 0;
  auto dos = clock.FileTimeToDos(*local);
  if (!dos) return 0;
  return support::DosDateTimeToDateTime(*dos).value_or(0);
}

// Whether ListDirectories lists (and, recursive, enters) the entry: a
// subfolder that is neither hidden nor system. A recursive listing stays
// inside its own tree, because the deletions act on what it finds: a
// junction or directory link leads to another tree (or back up to an
// ancestor), so it is neither listed nor entered. A flat listing shows a
// link like the folder it stands for.
bool IsListedFolder(const FindData& entry, bool recursive) {
  if ((entry.attributes & (platform::kAttrHidden | platform::kAttrSystem)) != 0) return false;
  if (recursive && (entry.attributes & platform::kAttrReparsePoint) != 0) return false;
  return (entry.attributes & platform::kAttrDirectory) != 0 && !platform::IsDotEntry(entry.name);
}

}  // namespace

std::int64_t KilobytesFromBytes(std::uint64_t bytes) {
  // bytes * 10000 / 1024 == bytes * 625 / 64, split so the product cannot
  // overflow; sizes past the fixed point's range are held at its top.
  std::uint64_t whole = bytes / 64 * 625;
  std::uint64_t part = bytes % 64 * 625;
  std::uint64_t q = whole + part / 64, r = part % 64;
  if (r > 32 || (r == 32 && (q & 1) != 0)) ++q;
  constexpr std::uint64_t kTop = static_cast<std::uint64_t>(INT64_MAX);
  return static_cast<std::int64_t>(q > kTop ? kTop : q);
}

std::u16string SizeText(std::int64_t tamanho) {
  // Round to tenths, halves away from zero.
  bool negative = tamanho < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tamanho) : static_cast<std::uint64_t>(tamanho);
  std::uint64_t tenths = magnitude / 1000 + (magnitude % 1000 >= 500 ? 1 : 0);
  std::u16string text = Digits(static_cast<std::int64_t>(tenths / 10), 1);
  if (tenths % 10 != 0) {
    text += platform::Loc().Settings().decimalSeparator + Digits(static_cast<std::int64_t>(tenths % 10), 1);
  }
  if (negative && tenths != 0) text.insert(text.begin(), u'-');
  return text;
}

void ListDirectories(std::u16string Dir, TStringList& List, bool Recursive, bool FullPath) {
  Dir = IncludeEnding(u"\\", Dir);
  auto search = platform::Files().FindFirst(Dir + u"*.*");
  platform::App().ProcessMessages();
  const std::u16string upperDir = support::UpperCase(Dir);
  if (!List.Contains(upperDir)) List.Add(upperDir);
  if (!search) return;
  FindData entry;
  while (search->Next(entry)) {
    if (!IsListedFolder(entry, Recursive)) continue;
    std::u16string item = support::UpperCase(FullPath ? Dir + entry.name + u"\\" : entry.name + u"\\");
    if (!List.Contains(item)) List.Add(item);
    if (Recursive) ListDirectories(Dir + entry.name + u"\\", List, Recursive, FullPath);
  }
}

namespace {

// CollectFiles's own reading of its comparison: anything but ">" is "<".
std::u16string ComparisonOf(const std::u16string& comparison) { return comparison == u">" ? u">" : u"<"; }

// Adds `entry` of the folder `dir` (ending with "\\") to `List` when it is a
// file that passes the date filter: one record, keyed oldest first.
void CollectEntry(const std::u16string& dir, const FindData& entry, TStringList& List, bool FullPath,
                  support::TDateTime Date, const std::u16string& comparison) {
  if ((entry.attributes & platform::kAttrDirectory) != 0 || platform::IsDotEntry(entry.name)) return;
  support::TDateTime d = EntryDate(entry);
  if (Date > 0) {
    if (comparison == u"<" && d > Date) return;
    if (comparison == u">" && d < Date) return;
  }
  auto record = std::make_unique<TFiles>();
  record->Nome = FullPath ? dir + entry.name : entry.name;
  record->Tamanho = KilobytesFromBytes(entry.size);
  record->DataUp = d;
  auto key = SortKey(d, record->Nome);
  List.AddObject(key, reinterpret_cast<std::uintptr_t>(record.get()));
  record.release();
}

// One folder of a recursive listing, as a path ending with "\\", and, when
// the listing takes every name, the entries its one search found.
struct TreeFolder {
  std::u16string path;
  std::vector<FindData> entries;
};

// The folders a recursive file listing searches, in the order and under the
// rules of ListDirectories (Dir, .., Recursive true, FullPath true): pre-order,
// hidden, system and linked folders left out, each folder once. Each folder
// is searched once; with `keepEntries` its entries are kept for the file
// pass, which then needs no search of its own. With `keepCase` the paths
// keep the letter case the caller gave and the file system reports, where
// ListDirectories gives them in upper case.
class TreeWalk {
 public:
  TreeWalk(bool keepCase, bool keepEntries) : keepCase_(keepCase), keepEntries_(keepEntries) {}

  std::vector<TreeFolder> Walk(const std::u16string& dir) {
    Visit(dir, Add(dir));
    return std::move(folders_);
  }

 private:
  // The index of `dir`'s new record, or -1 when it was listed already.
  int Add(const std::u16string& dir) {
    const std::u16string upper = support::UpperCase(dir);
    if (seen_.Contains(upper)) return -1;
    seen_.Add(upper);
    folders_.push_back({keepCase_ ? dir : upper, {}});
    return static_cast<int>(folders_.size()) - 1;
  }

  // Lists `dir` and goes down; its files are kept at `index` unless it was
  // listed already (-1).
  void Visit(const std::u16string& dir, int index) {
    auto search = platform::Files().FindFirst(dir + u"*.*");
    platform::App().ProcessMessages();
    if (!search) return;
    std::vector<std::u16string> subfolders;
    FindData entry;
    while (search->Next(entry)) {
      const bool isFolder = (entry.attributes & platform::kAttrDirectory) != 0;
      if (!isFolder && keepEntries_ && index >= 0) folders_[static_cast<size_t>(index)].entries.push_back(entry);
      if (IsListedFolder(entry, true)) subfolders.push_back(entry.name);
    }
    search.reset();
    for (const std::u16string& name : subfolders) {
      const std::u16string subfolder = dir + name + u"\\";
      Visit(subfolder, Add(subfolder));
    }
  }

  bool keepCase_;
  bool keepEntries_;
  TStringList seen_;
  std::vector<TreeFolder> folders_;
};

// The records of ListFiles's search, before they are sorted: the one folder
// or, with `Recursive`, every folder of the tree, each folder's files in
// the order its search gives them.
void GatherFiles(const std::u16string& Dir, const std::u16string& Mask, TStringList& found, bool Recursive,
                 bool FullPath, bool keepCase, support::TDateTime Date, const std::u16string& Comparison) {
  if (!Recursive) {
    CollectFiles(Dir, Mask, found, FullPath, Date, Comparison);
    return;
  }
  // "*.*" takes every name, so the folder walk's own search serves the
  // file pass as well.
  const bool everyName = Mask == u"*.*";
  const std::u16string comparison = ComparisonOf(Comparison);
  for (const TreeFolder& folder : TreeWalk(keepCase, everyName).Walk(Dir)) {
    if (everyName) {
      for (const FindData& entry : folder.entries) CollectEntry(folder.path, entry, found, FullPath, Date, comparison);
    } else {
      CollectFiles(folder.path, Mask, found, FullPath, Date, Comparison);
    }
    platform::App().ProcessMessages();
  }
}

// Sorts the records oldest first and hands them to `List` as names or
// lines; the records are freed as they go.
void EmitFiles(TStringList& found, TStringList& List, bool Detailed) {
  found.Sort();
  for (int i = 0; i < found.Count(); ++i) {
    TFiles* record = found.ObjectAs<TFiles>(i);
    if (Detailed) {
      List.Add(record->Nome + u";" + SizeText(record->Tamanho) + u";" + support::ShortDateText(record->DataUp));
    } else {
      List.Add(record->Nome);
    }
    delete record;
    found.SetObject(i, 0);
  }
}

// The records belong to the listing until their lines are written; frees
// whatever is left if anything throws.
struct RecordGuard {
  TStringList& list;
  ~RecordGuard() {
    for (int i = 0; i < list.Count(); ++i) {
      delete list.ObjectAs<TFiles>(i);
      list.SetObject(i, 0);
    }
  }
};

}  // namespace

void CollectFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool FullPath, support::TDateTime Date,
                  std::u16string Comparison) {
  Dir = IncludeEnding(u"\\", Dir);
  if (Mask.empty()) Mask = u"*.*";
  auto search = platform::Files().FindFirst(Dir + Mask);
  if (!search) return;
  const std::u16string comparison = ComparisonOf(Comparison);
  FindData entry;
  while (search->Next(entry)) CollectEntry(Dir, entry, List, FullPath, Date, comparison);
}

namespace {

// ListFiles, with the folders spelled in upper case or, with `keepCase`, as
// the caller and the file system spell them.
void ListFilesSpelled(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, bool FullPath,
                      bool keepCase, support::TDateTime Date, const std::u16string& Comparison, bool Detailed,
                      bool ClearList) {
  Dir = IncludeEnding(u"\\", Dir);
  TStringList found;
  RecordGuard guard{found};
  if (ClearList) List.Clear();
  if (Mask.empty()) Mask = u"*.*";
  GatherFiles(Dir, Mask, found, Recursive, FullPath, keepCase, Date, Comparison);
  EmitFiles(found, List, Detailed);
}

}  // namespace

void ListFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, bool FullPath,
               support::TDateTime Date, const std::u16string& Comparison, bool Detailed, bool ClearList) {
  ListFilesSpelled(Dir, Mask, List, Recursive, FullPath, false, Date, Comparison, Detailed, ClearList);
}

void ListFilePaths(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, support::TDateTime Date,
                   const std::u16string& Comparison) {
  ListFilesSpelled(Dir, Mask, List, Recursive, true, true, Date, Comparison, false, true);
}

std::int32_t GetFileStamp(const std::u16string& FileName, int Kind) {
  if (Kind < 1 || Kind > 3) Kind = 2;
  FindData entry;
  {
    auto search = platform::Files().FindFirst(FileName);
    if (!search || !search->Next(entry)) return -1;
  }
  if ((entry.attributes & platform::kAttrDirectory) != 0) return -1;
  std::uint64_t time = Kind == 1 ? entry.creationTime : Kind == 3 ? entry.lastAccessTime : entry.lastWriteTime;
  auto& clock = platform::Time();
  auto local = clock.FileTimeToLocal(time);
  if (!local) return -1;
  auto dos = clock.FileTimeToDos(*local);
  if (!dos) return -1;
  return static_cast<std::int32_t>(*dos);
}

support::TDateTime FileDate(const std::u16string& FileName) {
  if (!platform::Files().FileExists(FileName)) return 0;
  std::int32_t stamp = GetFileStamp(FileName, 2);
  if (stamp == -1) return 0;
  return support::DosDateTimeToDateTime(static_cast<std::uint32_t>(stamp)).value_or(0);
}
