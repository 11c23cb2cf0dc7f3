#pragma once
// The deletions and renames Windows does at its next start: an uninstaller
// run with /NORESTART (or anything that calls MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT) leaves a file in use there. Only a restart
// finishes them; a file a program merely holds open is not among them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One operation: `path` is deleted (no `newPath`) or renamed to `newPath`.
// Paths are as a program names them ("C:\..."), without the NT prefix
// Windows stores.
struct PendingFileOperation {
  std::u16string path;
  std::optional<std::u16string> newPath;
};

// What Windows' pending file operations hold: both values, in the order
// Windows does them. `error` is set when the key could not be read for
// another reason than a missing key or value (none pending then).
struct PendingFileOperations {
  std::vector<PendingFileOperation> operations;
  std::optional<std::uint32_t> error;
};

// Reads PendingFileRenameOperations, then PendingFileRenameOperations2, under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager.
PendingFileOperations ReadPendingFileOperations();

// One value's data (REG_MULTI_SZ, as stored): pairs of a source and a target;
// an empty target deletes the source. A target starting with "!" replaces an
// existing file. The list ends at its end or at an empty source.
std::vector<PendingFileOperation> ParsePendingFileOperations(const std::vector<std::uint8_t>& data);

// "\??\C:\x" and "\\?\C:\x" as "C:\x"; "\??\UNC\server\x" as "\\server\x".
std::u16string WithoutNtPrefix(const std::u16string& path);

// The operations whose source or target lies in one of `folders` (or is
// one of them).
std::vector<PendingFileOperation> PendingIn(const std::vector<PendingFileOperation>& operations,
                                            const std::vector<std::u16string>& folders);
