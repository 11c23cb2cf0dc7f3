#pragma once
// File toolkit: directory and file listing, file and directory deletion.
#include <cstdint>
#include <string>

#include "support/DateTime.h"
#include "support/StringList.h"

// One listed file.
class TFiles {
 public:
  std::u16string Nome;           // bare name, or the searched folder + name
  std::int64_t Tamanho = 0;      // size in KB, in ten-thousandths (fixed point)
  support::TDateTime DataUp = 0; // last write, local time; 0 when unreadable
};

// Bytes as KB in ten-thousandths, rounded to nearest with ties to even.
std::int64_t KilobytesFromBytes(std::uint64_t bytes);
// Tamanho as "0.#" with the locale's decimal separator.
std::u16string SizeText(std::int64_t tamanho);

void ListDirectories(std::u16string Dir, TStringList& List, bool Recursive, bool FullPath);
void CollectFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool FullPath,
                  support::TDateTime Date, std::u16string Comparison);
void ListFiles(std::u16string Dir, std::u16string Mask, TStringList& List, bool Recursive, bool FullPath,
               support::TDateTime Date, const std::u16string& Comparison, bool Detailed, bool ClearList);
std::int32_t GetFileStamp(const std::u16string& FileName, int Kind);
support::TDateTime FileDate(const std::u16string& FileName);

// ---------------------------------------------------------------------------
// Shell launch: a program or document started through the Windows shell, its
// failure turned into a readable text.

// Starts FileName through the shell with its own folder as working
// directory; an empty Parameters passes none at all. Returns the empty text
// on success, otherwise the error text; with ShowError also shows it.
std::u16string ShellOpen(const std::u16string& FileName, const std::u16string& Parameters, int ShowCmd,
                         bool ShowError);
// The text for a ShellExecuteW result, ended by a CR and "Arquivo:" FileName;
// empty for a success (above 32).
std::u16string ShellErrorText(std::uint32_t Code, const std::u16string& FileName);
// --- Deletion ---
// None of these ever enters a junction or directory link: a link met inside
// a tree, or given as the tree itself, is removed as a link and what it
// points at is left alone.

// Deletes one file, resetting its attributes first, with `Retries` attempts
// (1 when 0, none when negative). True when the file is gone or was never there.
bool DeleteFileRetry(const std::u16string& FileName, int Retries);
// Deletes the files of `Dir` (and of its visible subfolders when `Recursive`)
// that match `Mask` and pass the date filter, oldest first. Returns how many went.
int DeleteFiles(const std::u16string& Dir, const std::u16string& Mask, bool Recursive, support::TDateTime Date,
                bool ResetAttributes, int Retries, const std::u16string& Comparison);
// Removes the empty folders below `Dir`, deepest first, and `Dir` itself
// when `RemoveSelf`. Deletes no file. Returns how many folders went.
int RemoveSubdirectories(const std::u16string& Dir, bool RemoveSelf);
// Deletes `Dir` with the shell's file operation, silently and without
// confirmation. True when the shell succeeded and nothing was aborted.
bool ShellDeleteDirectory(const std::u16string& Dir, bool ToRecycleBin);
// Removes the whole tree: its files, its empty folders, then whatever is
// left through the shell. True when `Dir` no longer exists.
bool DeleteDirectory(const std::u16string& Dir);
