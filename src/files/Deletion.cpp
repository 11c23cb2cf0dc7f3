#include "files/Deletion.h"

#include <exception>

#include "files/Listing.h"
#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

using platform::FindData;

// Wait between two existence tests after a successful deletion call: a file
// another process holds open with delete sharing keeps its name until that
// process lets go.
constexpr std::uint32_t kCheckWaitMs = 100;
constexpr int kChecksPerAttempt = 3;

bool IsLinkEntry(std::uint32_t attributes) {
  constexpr std::uint32_t kLink = platform::kAttrDirectory | platform::kAttrReparsePoint;
  return (attributes & kLink) == kLink;
}

// True when `dir` itself is a junction or directory link (or another
// reparse point standing for a folder, such as a mounted volume).
bool IsLink(const std::u16string& dir) {
  auto attributes = platform::Files().GetAttributes(dir);
  return attributes && IsLinkEntry(*attributes);
}

// True when the tree at `dir` (ending with "\") is or holds a link
// anywhere, hidden and system folders included. Links are not entered.
bool HoldsLink(const std::u16string& dir) {
  if (IsLink(dir)) return true;
  auto search = platform::Files().FindFirst(dir + u"*.*");
  FindData entry;
  while (search && search->Next(entry)) {
    if ((entry.attributes & platform::kAttrDirectory) == 0 || platform::IsDotEntry(entry.name)) continue;
    if (IsLinkEntry(entry.attributes) || HoldsLink(dir + entry.name + u"\\")) return true;
  }
  return false;
}

}  // namespace

bool DeleteFileRetry(const std::u16string& FileName, int Retries) {
  auto& files = platform::Files();
  if (!files.FileExists(FileName)) return true;
  const int attempts = Retries == 0 ? 1 : Retries;  // a negative count makes no attempt
  const int checks = Retries == 0 ? 1 : kChecksPerAttempt;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    files.SetAttributes(FileName, platform::kAttrNormal);
    platform::App().ProcessMessages();
    // A failed call is not waited for: what holds the file now will hold it
    // a moment later too.
    if (!files.RemoveFile(FileName)) continue;
    for (int check = 1; check <= checks; ++check) {
      if (!files.FileExists(FileName)) return true;
      if (check < checks) platform::Time().Sleep(kCheckWaitMs);
    }
  }
  return false;
}

int DeleteFiles(const std::u16string& Dir, const std::u16string& Mask, bool Recursive, support::TDateTime Date,
                bool ResetAttributes, int Retries, const std::u16string& Comparison) {
  auto& files = platform::Files();
  if (!files.DirectoryExists(Dir)) return 0;
  // A link given as the folder stands for someone else's tree.
  if (IsLink(IncludeEnding(u"\\", Dir))) return 0;
  TStringList paths;
  ListFilePaths(Dir, Mask, paths, Recursive, Date, Comparison);
  int deleted = 0;
  for (int i = 0; i < paths.Count(); ++i) {
    if (ResetAttributes) files.SetAttributes(paths[i], platform::kAttrNormal);
    if (DeleteFileRetry(paths[i], Retries)) ++deleted;
  }
  return deleted;
}

int RemoveSubdirectories(const std::u16string& Dir, bool RemoveSelf) {
  auto& files = platform::Files();
  int removed = 0;
  platform::App().ProcessMessages();
  const std::u16string dir = IncludeEnding(u"\\", Dir);
  std::exception_ptr failure;
  try {
    // A link is never searched: it is removed as a link below, and its
    // target keeps everything it holds.
    if (files.DirectoryExists(dir) && !IsLink(dir)) {
      auto search = files.FindFirst(dir + u"*.*");
      FindData entry;
      while (search && search->Next(entry)) {
        if ((entry.attributes & platform::kAttrDirectory) == 0 || platform::IsDotEntry(entry.name)) continue;
        if (!IsLinkEntry(entry.attributes)) removed += RemoveSubdirectories(dir + entry.name, true);
        // Fails harmlessly when the call above already removed it.
        if (files.RemoveEmptyDirectory(dir + entry.name)) ++removed;
      }
    }  // the search is closed here, before the folder itself is removed
  } catch (...) {
    // Kept to be thrown again once the search is closed.
    failure = std::current_exception();
  }
  platform::App().ProcessMessages();
  if (RemoveSelf && files.RemoveEmptyDirectory(ExcludeEnding(u"\\", dir))) ++removed;
  if (failure) std::rethrow_exception(failure);
  return removed;
}

bool ShellDeleteDirectory(const std::u16string& Dir, bool ToRecycleBin) {
  auto& files = platform::Files();
  if (!files.DirectoryExists(Dir)) return false;
  // The shell's delete walks into junctions and directory links (older
  // Windows empties their targets), so a tree that still holds one is not
  // handed to it.
  if (HoldsLink(IncludeEnding(u"\\", Dir))) return false;
  // Nobody may be at the desktop (a deployment engine runs us as SYSTEM):
  // a modal error box from the shell would hold the run for ever, so the
  // shell reports failures through its result only.
  std::uint16_t flags = platform::kShellSilent | platform::kShellNoConfirmation | platform::kShellNoConfirmMkdir |
                        platform::kShellNoErrorUi;
  if (ToRecycleBin) flags |= platform::kShellAllowUndo;
  auto result = files.ShellDelete(ExcludeEnding(u"\\", Dir), flags);
  return result.code == 0 && !result.anyOperationsAborted;
}

bool DeleteDirectory(const std::u16string& Dir) {
  auto& files = platform::Files();
  if (!files.DirectoryExists(Dir)) return true;
  DeleteFiles(Dir, u"*.*", true, 0, true, 2, u"<");
  platform::App().ProcessMessages();
  RemoveSubdirectories(Dir, true);
  platform::App().ProcessMessages();
  if (files.DirectoryExists(Dir)) ShellDeleteDirectory(Dir, false);
  return !files.DirectoryExists(Dir);
}
