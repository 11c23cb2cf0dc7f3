#pragma once
// Whether a path lies inside one of a few folders, decided the way Windows
// names things: a folder and a program may each be spelled long or in 8.3
// form, and a junction on the way leads somewhere else. Every spelling the
// file system gives (as written, its 8.3 form, its final path with the links
// on the way resolved) is compared with every spelling of the folders.
#include <string>
#include <vector>

class FolderSet {
 public:
  FolderSet() = default;
  explicit FolderSet(const std::vector<std::u16string>& folders);

  // `path` lies in one of the folders or below it. The folder itself is not
  // inside itself.
  bool Holds(const std::u16string& path) const;
  // `folder` is one of the folders, in any spelling.
  bool Lists(const std::u16string& folder) const;
  // `folder` is one of the folders, holds one, or lies inside one.
  bool Touches(const std::u16string& folder) const;
  bool Empty() const { return spellings_.empty(); }

  // The spellings of an existing path: as given, its 8.3 form and its final
  // path; upper case, with a trailing "\". Only the first for a path that
  // does not exist.
  static std::vector<std::u16string> Spellings(const std::u16string& path);

 private:
  std::vector<std::vector<std::u16string>> spellings_;  // per folder
};

// Whether `path` starts with `folder` (both upper case, the folder ending
// with "\") and goes on below it.
bool LiesBelow(const std::u16string& path, const std::u16string& folder);
