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
std::int32_t GetFileStamp(const std::u16string& FileName, int Kind);
support::TDateTime FileDate(const std::u16string& FileName);
