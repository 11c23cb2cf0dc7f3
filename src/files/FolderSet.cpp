#include "files/FolderSet.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

std::u16string Folded(const std::u16string& path) { return support::UpperCase(IncludeEnding(u"\\", path)); }

void AddOnce(std::vector<std::u16string>& spellings, const std::u16string& path) {
  if (path.empty()) return;
  const std::u16string folded = Folded(path);
  if (std::find(spellings.begin(), spellings.end(), folded) == spellings.end()) spellings.push_back(folded);
}

}  // namespace

bool LiesBelow(const std::u16string& path, const std::u16string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

std::vector<std::u16string> FolderSet::Spellings(const std::u16string& path) {
  std::vector<std::u16string> spellings;
  AddOnce(spellings, path);
  if (path.empty()) return spellings;
  auto& files = platform::Files();
  try {
    if (auto shortName = files.ShortPathName(path)) AddOnce(spellings, *shortName);
  } catch (...) {
    // The spelling as given still decides.
  }
  try {
    // Opened without following a link at its end; the links on the way are
    // resolved, and 8.3 names come back long.
    std::uint32_t error = 0;
    std::u16string trimmed = path;
    while (trimmed.size() > 3 && (trimmed.back() == u'\\' || trimmed.back() == u'/')) trimmed.pop_back();
    if (auto facts = files.InspectEntry(trimmed, error); facts && !facts->finalPath.empty()) {
      AddOnce(spellings, platform::WithoutLongPrefix(facts->finalPath));
    }
  } catch (...) {
    // A spelling that cannot be read is left out: the spellings already
    // found still match, and none is made up.
  }
  return spellings;
}

FolderSet::FolderSet(const std::vector<std::u16string>& folders) {
  for (const std::u16string& folder : folders) {
    if (!folder.empty()) spellings_.push_back(Spellings(folder));
  }
}

bool FolderSet::Holds(const std::u16string& path) const {
  if (spellings_.empty() || path.empty()) return false;
  const std::vector<std::u16string> mine = Spellings(path);
  for (const auto& folder : spellings_) {
    for (const std::u16string& spelling : folder) {
      for (const std::u16string& own : mine) {
        if (LiesBelow(own, spelling)) return true;
      }
    }
  }
  return false;
}

bool FolderSet::Lists(const std::u16string& folder) const {
  if (spellings_.empty() || folder.empty()) return false;
  const std::vector<std::u16string> mine = Spellings(folder);
  for (const auto& listed : spellings_) {
    for (const std::u16string& spelling : listed) {
      if (std::find(mine.begin(), mine.end(), spelling) != mine.end()) return true;
    }
  }
  return false;
}

bool FolderSet::Touches(const std::u16string& folder) const {
  if (Lists(folder) || Holds(folder)) return true;
  // Holds one of them: one of the folders lies below `folder`.
  const std::vector<std::u16string> mine = Spellings(folder);
  for (const auto& listed : spellings_) {
    for (const std::u16string& spelling : listed) {
      for (const std::u16string& own : mine) {
        if (LiesBelow(spelling, own)) return true;
      }
    }
  }
  return false;
}
