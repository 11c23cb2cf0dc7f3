#pragma once
// Directory and file listing: folders and files of a tree, with sizes and dates.
#include <cstdint>
#include <string>

#include "support/DateTime.h"
#include "support/StringList.h"

// One listed file.
class TFiles {
 public:
  std::u16string Nome;            // bare name, or the searched folder + name
  std::int64_t Tamanho = 0;       // size in KB, in ten-thousandths (fixed point)
  support::TDateTime DataUp = 0;  // last write, local time; 0 when unreadable
};

// Bytes as KB in ten-thousandths, rounded to nearest with ties to even.
std::int64_t KilobytesFromBytes(std::uint64_t bytes);
// Tamanho as "0.#" with the locale's decimal separator.
std::u16string SizeText(std::int64_t tamanho);

void ListDirectories(std::u16string Dir, TStringList& List, bool Recursive, bool FullPath);
void CollectFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool FullPath, support::TDateTime Date,
                  std::u16string Comparison);
void ListFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, bool FullPath,
               support::TDateTime Date, const std::u16string& Comparison, bool Detailed, bool ClearList);
// The full paths ListFiles (Dir, Mask, List, Recursive, FullPath true, Date,
// Comparison, Detailed false, ClearList true) gives, in the same order, but
// each folder spelled as the caller and the file system spell it rather
// than in upper case. The deletions work on these: where the file system
// looks a name up by reading the folder (Wine on a Linux disk), every call
// on a path in another letter case than the disk's reads each folder above
// the file again, and a tree's deletion took twice as long.
void ListFilePaths(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, support::TDateTime Date,
                   const std::u16string& Comparison);
std::int32_t GetFileStamp(const std::u16string& FileName, int Kind);
support::TDateTime FileDate(const std::u16string& FileName);
