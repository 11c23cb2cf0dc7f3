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
    // Hidden and system folders are neither listed nor entered.
    if ((entry.attributes & (platform::kAttrHidden | platform::kAttrSystem)) != 0) continue;
    // A recursive listing stays inside its own tree, because the deletions
    // act on what it finds: a junction or directory link leads to another
    // tree (or back up to an ancestor), so it is neither listed nor entered.
    // A flat listing shows a link like the folder it stands for.
    if (Recursive && (entry.attributes & platform::kAttrReparsePoint) != 0) continue;
    if ((entry.attributes & platform::kAttrDirectory) == 0 || platform::IsDotEntry(entry.name)) continue;
    std::u16string item = support::UpperCase(FullPath ? Dir + entry.name + u"\\" : entry.name + u"\\");
    if (!List.Contains(item)) List.Add(item);
    if (Recursive) ListDirectories(Dir + entry.name + u"\\", List, Recursive, FullPath);
  }
}

void CollectFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool FullPath, support::TDateTime Date,
                  std::u16string Comparison) {
  Dir = IncludeEnding(u"\\", Dir);
  if (Mask.empty()) Mask = u"*.*";
  auto search = platform::Files().FindFirst(Dir + Mask);
  if (!search) return;
  if (Comparison != u"<" && Comparison != u">") Comparison = u"<";
  FindData entry;
  while (search->Next(entry)) {
    if ((entry.attributes & platform::kAttrDirectory) != 0 || platform::IsDotEntry(entry.name)) continue;
    support::TDateTime d = EntryDate(entry);
    if (Date > 0) {
      if (Comparison == u"<" && d > Date) continue;
      if (Comparison == u">" && d < Date) continue;
    }
    auto record = std::make_unique<TFiles>();
    record->Nome = FullPath ? Dir + entry.name : entry.name;
    record->Tamanho = KilobytesFromBytes(entry.size);
    record->DataUp = d;
    auto key = SortKey(d, record->Nome);
    List.AddObject(key, reinterpret_cast<std::uintptr_t>(record.get()));
    record.release();
  }
}

void ListFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, bool FullPath,
               support::TDateTime Date, const std::u16string& Comparison, bool Detailed, bool ClearList) {
  Dir = IncludeEnding(u"\\", Dir);
  TStringList directories;
  TStringList found;
  // The records belong to this call until their lines are written; free
  // whatever is left if anything below throws.
  struct RecordGuard {
    TStringList& list;
    ~RecordGuard() {
      for (int i = 0; i < list.Count(); ++i) {
        delete list.ObjectAs<TFiles>(i);
        list.SetObject(i, 0);
      }
    }
  } guard{found};

  if (ClearList) List.Clear();
  if (Mask.empty()) Mask = u"*.*";
  if (Recursive) {
    ListDirectories(Dir, directories, true, true);
    for (int i = 0; i < directories.Count(); ++i) {
      CollectFiles(directories[i], Mask, found, FullPath, Date, Comparison);
      platform::App().ProcessMessages();
    }
  } else {
    CollectFiles(Dir, Mask, found, FullPath, Date, Comparison);
  }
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
