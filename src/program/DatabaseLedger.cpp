#include "program/DatabaseLedger.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "program/PlannedChanges.h"
#include "program/InstallationRemoval.h"
#include "program/RetiredName.h"
#include "program/RetiredPurge.h"
#include "program/Run.h"
#include "support/DateTime.h"
#include "support/Strings.h"

using platform::recording::Change;
using platform::recording::ChangeKind;

namespace {

using support::FolderOf;

// The retired folder being purged right now, or nothing.
std::optional<std::u16string> PurgedFolder() {
  if (CandidateDirs == nullptr || CurrentIndex < 0 || CurrentIndex >= CandidateDirs->Count()) return std::nullopt;
  const std::u16string& dir = (*CandidateDirs)[CurrentIndex];
  if (!IsRetiredPath(dir)) return std::nullopt;
  return dir;
}

std::u16string SizeText(std::uint64_t size) {
  return platform::Digits(static_cast<std::int64_t>(size), 0) + (size == 1 ? u" byte" : u" bytes");
}

std::u16string WhatText(const ReportDatabase& database) {
  return database.kind == DataFileKind::Backup ? u"a c\u00F3pia de seguran\u00E7a" : u"o banco de dados";
}

}  // namespace

std::optional<std::string> DeletionDay(const std::u16string& folder, int purgeAfterDays) {
  const std::optional<support::TDateTime> first = FirstPurgeDay(folder, purgeAfterDays);
  if (!first) return std::nullopt;
  const platform::LocalTime day = support::DecodeDateTime(*first);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return std::string(text);
}

std::vector<std::u16string> UnfinishedRetires(const std::vector<std::u16string>& worked) {
  std::vector<std::u16string> found;
  std::set<std::u16string> seen;
  for (const std::u16string& dir : worked) {
    const std::u16string folder = IncludeEnding(u"\\", dir);
    if (!seen.insert(support::UpperCase(folder)).second) continue;
    if (IsUnfinishedRetire(folder)) found.push_back(folder);
  }
  return found;
}

void DatabaseLedger::Note(const DataFile& file, const std::u16string& folder) {
  if (!seen_.insert(support::UpperCase(file.path)).second) return;
  ReportDatabase database;
  database.path = file.path;
  database.kind = file.kind;
  database.size = file.size;
  database.lastWriteUtc = FileTimeUtcText(file.lastWriteTime);
  // Settled by Finish: what is still there then was not deleted.
  database.state = previewing_ ? DatabaseState::WouldBeDeleted : DatabaseState::Deleted;
  database.folder = folder;
  database.deleteFrom = DeletionDay(folder, purgeAfterDays_);
  pending_.push_back(databases_.size());
  databases_.push_back(std::move(database));
}

void DatabaseLedger::BeforeDeletion(ChangeKind kind, const std::u16string& path) {
  pending_.clear();
  pendingFiles_.clear();
  const auto folder = PurgedFolder();
  if (!folder) return;
  if (kind == ChangeKind::TreeDeleted) {
    // One walk of the tree gives every file for the purge's count, data or
    // not, and the data among them.
    std::vector<DataFile> data;
    try {
      pendingFiles_ = FindTreeFiles(path, &data);
    } catch (const std::exception&) {
      // Counting and looking for data are no part of the deletion: the tree
      // goes uncounted, what was found before the failure is still noted,
      // and the deletion goes on.
    }
    try {
      for (const DataFile& file : data) Note(file, *folder);
    } catch (const std::exception&) {
      // Nor is noting it: what was noted stays, and the deletion goes on.
    }
    return;
  }
  if (kind != ChangeKind::FileDeleted) return;
  try {
    // One look at the file serves the count and the question whether it is
    // data: the listing the deletion itself came from answers it in a
    // preview, and its head is read only when its size could make it a
    // database.
    auto search = platform::Files().FindFirst(path);
    platform::FindData entry;
    if (!search || !search->Next(entry)) return;
    search.reset();
    if (entry.attributes & platform::kAttrDirectory) return;
    pendingFiles_.push_back(TreeFile{path, entry.size});
    if (seen_.count(support::UpperCase(path))) return;
    if (auto dataKind = DataFileKindOf(FolderOf(path), entry)) {
      Note(DataFile{path, *dataKind, entry.size, entry.lastWriteTime}, *folder);
    }
  } catch (const std::exception&) {
    // Looking is no part of the deletion: it goes on whatever happens here.
  }
}

std::vector<ReportDatabase> DatabaseLedger::AfterChange(const Change& change) {
  std::vector<ReportDatabase> taken;
  if (change.kind == ChangeKind::Renamed) {
    if (change.done && IsRetiredPath(change.target)) {
      retired_.push_back(IncludeEnding(u"\\", change.target));
    }
    return taken;
  }
  if (change.kind != ChangeKind::FileDeleted && change.kind != ChangeKind::TreeDeleted) return taken;
  if (!pendingFiles_.empty()) {
    if (const auto folder = PurgedFolder()) {
      auto at = std::find_if(purged_.begin(), purged_.end(), [&](const auto& p) { return p.first == *folder; });
      if (at == purged_.end()) at = purged_.insert(purged_.end(), {*folder, PurgeCount{}});
      for (const TreeFile& file : pendingFiles_) {
        if (platform::Files().FileExists(file.path)) continue;
        ++at->second.files;
        at->second.bytes += file.size;
      }
    }
    pendingFiles_.clear();
  }
  for (size_t index : pending_) {
    // The shell's delete of a tree takes what it can: what is gone went.
    if (!platform::Files().FileExists(databases_[index].path)) taken.push_back(databases_[index]);
  }
  pending_.clear();
  return taken;
}

DatabaseLedger::PurgeCount DatabaseLedger::Purged(const std::u16string& folder) const {
  for (const auto& [purgedFolder, count] : purged_) {
    if (purgedFolder == folder) return count;
  }
  return {};
}

std::u16string DatabaseLedger::PurgeCountLine(const Change& change) const {
  if (change.kind != ChangeKind::FolderDeleted && change.kind != ChangeKind::TreeDeleted) return {};
  const auto folder = PurgedFolder();
  if (!folder ||
      support::UpperCase(IncludeEnding(u"\\", change.path)) != support::UpperCase(IncludeEnding(u"\\", *folder))) {
    return {};
  }
  return ::PurgeCountLine(*folder, Purged(*folder));
}

void DatabaseLedger::Keep(const std::u16string& folder, bool deletedByRun) {
  const std::optional<std::string> deleteFrom = deletedByRun ? DeletionDay(folder, purgeAfterDays_) : std::nullopt;
  for (const DataFile& file : FindDataFiles(folder)) {
    if (!seen_.insert(support::UpperCase(file.path)).second) continue;
    databases_.push_back(ReportDatabase{file.path, file.kind, file.size, FileTimeUtcText(file.lastWriteTime),
                                        DatabaseState::Kept, folder, deleteFrom});
  }
}

void DatabaseLedger::Finish(const std::vector<std::u16string>& worked, const std::vector<std::u16string>& unfinished,
                            const std::vector<std::u16string>& spared) {
  pending_.clear();
  // A deletion is done only when the file is gone. In a preview, a file the
  // purge could not take stays, and is listed below with what stays.
  std::vector<ReportDatabase> purged;
  for (ReportDatabase& database : databases_) {
    const bool stays = platform::Files().FileExists(database.path);
    if (!previewing_) {
      database.state = stays ? DatabaseState::NotDeleted : DatabaseState::Deleted;
    } else if (stays) {
      seen_.erase(support::UpperCase(database.path));
      continue;
    }
    purged.push_back(std::move(database));
  }
  databases_ = std::move(purged);

  std::set<std::u16string> folders;
  auto keepOnce = [&](const std::u16string& folder, bool deletedByRun) {
    if (!folders.insert(support::UpperCase(folder)).second) return;
    if (!platform::Files().DirectoryExists(folder)) return;
    Keep(folder, deletedByRun);
  };
  for (const std::u16string& dir : spared) keepOnce(IncludeEnding(u"\\", dir), false);
  for (const std::u16string& dir : worked) {
    if (IsRetiredPath(dir)) keepOnce(IncludeEnding(u"\\", dir), true);
  }
  for (const std::u16string& folder : retired_) keepOnce(folder, true);
  for (const std::u16string& folder : unfinished) keepOnce(folder, false);
}

std::u16string DeletedDatabaseLine(const ReportDatabase& database) {
  return kPlannedPrefix + std::u16string(u"Excluir ") + WhatText(database) + u" " + database.path + u" (" +
         SizeText(database.size) + u")";
}

std::u16string PurgeCountLine(const std::u16string& folder, const DatabaseLedger::PurgeCount& count) {
  return kPlannedPrefix + std::u16string(u"Excluir ao todo ") + platform::Digits(count.files, 0) +
         (count.files == 1 ? u" arquivo (" : u" arquivos (") + SizeText(count.bytes) + u") com a pasta " + folder;
}

std::u16string KeptDatabaseLine(const ReportDatabase& database) {
  std::u16string line = kPlannedPrefix + std::u16string(u"Permanece ") + WhatText(database) + u" " + database.path +
                        u" (" + SizeText(database.size) + u") na pasta " + database.folder;
  if (!database.deleteFrom) return line + u", que nenhuma execu\u00E7\u00E3o exclui";
  return line + (database.kind == DataFileKind::Backup ? u", exclu\u00EDda" : u", exclu\u00EDdo") +
         u" por uma execu\u00E7\u00E3o a partir de " + platform::FromUtf8(*database.deleteFrom);
}
