#include "files/FolderHolds.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "files/ProgramTrust.h"
#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

bool IsHoldFile(const platform::FindData& entry) {
  return !(entry.attributes & platform::kAttrDirectory) &&
         support::UpperCase(entry.name) == support::UpperCase(kHoldFileName);
}

// "C:\A\B\" gives C:\A\, C:\ (nearest first).
std::vector<std::u16string> FoldersAbove(const std::u16string& folder) {
  std::vector<std::u16string> above;
  std::u16string p = platform::WithoutLongPrefix(folder);
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  for (auto cut = p.find_last_of(u'\\'); cut != std::u16string::npos && cut > 0; cut = p.find_last_of(u'\\')) {
    p.resize(cut);
    if (p.empty() || p.back() == u'\\') break;  // "\\server": not a folder of its own
    above.push_back(p + u"\\");
    if (p.size() == 2 && p[1] == u':') break;
  }
  return above;
}

class HoldSearch {
 public:
  HoldSearch() : trust_(platform::Procs().OwnUserSid().value_or(std::u16string())) {}

  // The hold files directly in `folder` and (with `below`) in every folder
  // beneath it that is no link. A candidate inside another's tree (an "_OLD"
  // folder under Program Files\Firebird) is not listed again. Each folder on
  // the way that exists but could not be listed goes to `unlisted`.
  std::vector<std::u16string> FilesIn(const std::u16string& folder, bool below, std::vector<std::u16string>& unlisted) {
    std::vector<std::u16string> found;
    std::vector<std::u16string> pending{IncludeEnding(u"\\", folder)};
    while (!pending.empty()) {
      const std::u16string at = pending.back();
      pending.pop_back();
      const Listed& listed = ListOnce(at);
      if (listed.unlisted) unlisted.push_back(at);
      for (const std::u16string& name : listed.holdFiles) found.push_back(at + name);
      if (!below) continue;
      for (const std::u16string& name : listed.folders) pending.push_back(at + name + u"\\");
    }
    return found;
  }

  // The owner of a hold file, judged once per file.
  struct Judged {
    std::optional<std::u16string> owner;
    bool trusted = false;
  };
  const Judged& Judge(const std::u16string& file) {
    const std::u16string key = support::UpperCase(file);
    auto known = judged_.find(key);
    if (known != judged_.end()) return known->second;
    looking_ = file;
    Judged judged;
    std::uint32_t error = 0;
    if (auto security = platform::Files().ReadSecurity(file, error)) {
      judged.owner = security->owner;
      judged.trusted = trust_.Trusts(security->owner);
    }
    // A second name for a file an administrator owns (a hard link any user
    // could make to it on older Windows), or a link, is no hold that
    // administrator placed.
    const auto facts = platform::Files().InspectEntry(file, error);
    if (!facts || facts->links > 1 || (facts->attributes & platform::kAttrReparsePoint)) judged.trusted = false;
    return judged_.emplace(key, judged).first->second;
  }

  // The folder or file the search last looked at: where a failure inside
  // it stopped it.
  const std::u16string& Looking() const { return looking_; }

 private:
  AccountTrust trust_;
  // What a folder holds that the search needs: its hold files' and its
  // subfolders' names (links left out), from one listing.
  struct Listed {
    std::vector<std::u16string> holdFiles;
    std::vector<std::u16string> folders;
    bool unlisted = false;  // it exists, but could not be listed: what it holds is unknown
  };
  const Listed& ListOnce(const std::u16string& folder) {
    const std::u16string key = support::UpperCase(folder);
    auto known = listed_.find(key);
    if (known != listed_.end()) return known->second;
    looking_ = folder;
    Listed listed;
    std::uint32_t error = 0;
    if (auto search = platform::Files().FindFirst(folder + u"*", &error)) {
      platform::FindData entry;
      while (search->Next(entry)) {
        if (platform::IsDotEntry(entry.name)) continue;
        if (IsHoldFile(entry)) listed.holdFiles.push_back(entry.name);
        if ((entry.attributes & platform::kAttrDirectory) && !(entry.attributes & platform::kAttrReparsePoint)) {
          listed.folders.push_back(entry.name);
        }
      }
    } else {
      // An empty drive root answers "nothing matches"; a folder gone holds
      // no hold.
      listed.unlisted = !platform::MissingFolderError(error);
    }
    return listed_.emplace(key, std::move(listed)).first->second;
  }

  std::map<std::u16string, Judged> judged_;
  std::map<std::u16string, Listed> listed_;
  std::u16string looking_;
};

}  // namespace

bool FolderHolds::Holds(const std::u16string& folder) const {
  return std::any_of(held.begin(), held.end(), [&folder](const HeldFolder& h) { return h.folder == folder; });
}

bool FolderHolds::LookFailed(const std::u16string& folder) const {
  return std::any_of(lookFailed.begin(), lookFailed.end(),
                     [&folder](const HoldLookFailure& f) { return f.folder == folder; });
}

FolderHolds FindFolderHolds(const std::vector<std::u16string>& folders) {
  FolderHolds holds;
  std::size_t done = 0;  // the folders whose look is complete
  std::unique_ptr<HoldSearch> search;
  try {
    search = std::make_unique<HoldSearch>();
    std::set<std::u16string> ignoredSeen;
    for (; done < folders.size(); ++done) {
      const std::u16string& folder = folders[done];
      if (folder.empty() || !platform::Files().DirectoryExists(folder)) continue;
      // Nearest first: the folder's own hold names it best, then the ones
      // above, then those beneath it.
      const std::u16string own = support::UpperCase(IncludeEnding(u"\\", folder));
      std::vector<std::u16string> unlistedInTree, unlistedAbove;
      const std::vector<std::u16string> inTree = search->FilesIn(folder, true, unlistedInTree);
      auto isOwn = [&own](const std::u16string& file) { return support::UpperCase(support::FolderOf(file)) == own; };
      std::vector<std::u16string> files;
      for (const std::u16string& file : inTree) {
        if (isOwn(file)) files.push_back(file);
      }
      for (const std::u16string& above : FoldersAbove(folder)) {
        for (const std::u16string& file : search->FilesIn(above, false, unlistedAbove)) files.push_back(file);
      }
      for (const std::u16string& file : inTree) {
        if (!isOwn(file)) files.push_back(file);
      }
      bool held = false;
      for (const std::u16string& file : files) {
        const auto& judged = search->Judge(file);
        if (judged.trusted) {
          if (!held) holds.held.push_back(HeldFolder{folder, file, *judged.owner});
          held = true;
        } else if (ignoredSeen.insert(support::UpperCase(file)).second) {
          holds.ignored.push_back(IgnoredHold{support::FolderOf(file), file, judged.owner});
        }
      }
      // A hold found is an answer; without one, a place not seen may hide
      // it. The one named is the nearest, as for a hold: the folder itself
      // (then nothing beneath it was seen either), then above, then beneath.
      if (held || (unlistedInTree.empty() && unlistedAbove.empty())) continue;
      const bool ownUnlisted = !unlistedInTree.empty() && support::UpperCase(unlistedInTree.front()) == own;
      holds.lookFailed.push_back(HoldLookFailure{
          folder, ownUnlisted || unlistedAbove.empty() ? unlistedInTree.front() : unlistedAbove.front()});
    }
  } catch (...) {
    // What was found until then stands; every folder whose look did not
    // end is left alone as if held, named by where the search stopped.
    // Should not even that be possible (out of memory), the exception goes
    // on: the run must not go on as if nothing held them.
    const std::u16string where = search ? search->Looking() : std::u16string();
    for (; done < folders.size(); ++done) {
      const std::u16string& folder = folders[done];
      if (folder.empty() || holds.Holds(folder) || holds.LookFailed(folder)) continue;
      holds.lookFailed.push_back(HoldLookFailure{folder, where.empty() ? folder : where});
    }
  }
  return holds;
}
