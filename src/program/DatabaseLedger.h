#pragma once
// Which databases and backups a run keeps in retired folders and which a
// purge deletes. What a purge deletes comes from the deletions the run
// itself makes (the recording layer tells each one before it goes), so the
// list agrees with what goes: a file the purge spares, or that lies behind
// a link it does not follow, is never listed as deleted.
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "platform/recording/Recorder.h"
#include "program/RunReport.h"

class DatabaseLedger {
 public:
  // `previewing`: deletions are the preview's, recorded instead of made.
  // `purgeAfterDays`: the run's wait, which gives every deletion day.
  DatabaseLedger(bool previewing, int purgeAfterDays) : previewing_(previewing), purgeAfterDays_(purgeAfterDays) {}

  // Before a deletion: while a retired folder is purged, the data files
  // about to go are noted with what they are.
  void BeforeDeletion(platform::recording::ChangeKind kind, const std::u16string& path);
  // After the change: the data files the deletion took (for the preview's
  // lines, said before the deletion's own); a retire's new name is noted.
  std::vector<ReportDatabase> AfterChange(const platform::recording::Change& change);

  // Once the run sequence has ended, through the same layer: settles what the
  // purges took (a file still there was not deleted), then lists what stays
  // in every retired folder the run saw or made, and in each folder of
  // `unfinished` and of `spared` (folders the purge left because a live
  // server uses them); no run deletes those while they stay so.
  void Finish(const std::vector<std::u16string>& worked, const std::vector<std::u16string>& unfinished,
              const std::vector<std::u16string>& spared = {});

  const std::vector<ReportDatabase>& Databases() const { return databases_; }

  // Every file (of any kind) the purge of `folder` took, and their bytes:
  // counted from its deletions as they are made, a file still there after
  // its deletion not counted.
  struct PurgeCount {
    std::int64_t files = 0;
    std::uint64_t bytes = 0;
  };
  PurgeCount Purged(const std::u16string& folder) const;
  // The preview's line after `change` when it deletes the folder being
  // purged itself: every file the purge took and their bytes; empty
  // otherwise.
  std::u16string PurgeCountLine(const platform::recording::Change& change) const;

 private:
  void Note(const DataFile& file, const std::u16string& folder);
  void Keep(const std::u16string& folder, bool deletedByRun);

  bool previewing_;
  int purgeAfterDays_;
  std::vector<ReportDatabase> databases_;
  std::vector<TreeFile> pendingFiles_;                         // every file of the deletion being made
  std::vector<std::pair<std::u16string, PurgeCount>> purged_;  // by folder, as the run spells it
  std::set<std::u16string> seen_;                              // upper-case paths already listed
  std::vector<std::u16string> retired_;                        // folders retired by this run, with "\\"
  std::vector<size_t> pending_;                                // noted before the deletion being made
};

// The first day a run deletes what the retired folder `folder` holds: the
// day after its stamp is `purgeAfterDays` days old, as "2027-02-14";
// nothing when its stamp gives no date (no run purges it then).
std::optional<std::string> DeletionDay(const std::u16string& folder, int purgeAfterDays);

// "_RT_" folders of `worked` (not retired: no "_OLD") that are still there
// with neither an uninstaller nor a run log: a retire whose uninstaller was
// still at work when the run that started it ended. No run touches them.
std::vector<std::u16string> UnfinishedRetires(const std::vector<std::u16string>& worked);

// The preview's lines for the data a purge takes and for what stays.
std::u16string DeletedDatabaseLine(const ReportDatabase& database);
// "[PLANEJADO] Excluir ao todo 12 arquivos (3456 bytes) com a pasta C:\...".
std::u16string PurgeCountLine(const std::u16string& folder, const DatabaseLedger::PurgeCount& count);
std::u16string KeptDatabaseLine(const ReportDatabase& database);
