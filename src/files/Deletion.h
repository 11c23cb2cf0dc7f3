#pragma once
// File and directory deletion with retries.
#include <string>

#include "support/DateTime.h"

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
