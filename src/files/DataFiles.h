#pragma once
// Recognising the data a folder holds: Firebird and InterBase databases and
// the backups their backup tool makes. What is found here is what a person
// loses when the folder is deleted, so a file is rather listed once too
// often than missed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

enum class DataFileKind { Database, Backup };

struct DataFile {
  std::u16string path;
  DataFileKind kind = DataFileKind::Database;
  std::uint64_t size = 0;
  std::uint64_t lastWriteTime = 0;  // FILETIME (UTC); 0 when the file system keeps none
};

// How many bytes of a file are read to judge it: the smallest page a
// database can have holds its whole header.
inline constexpr std::uint32_t kDatabaseHeadBytes = 1024;

// Whether `head` starts with a database header page: page type 1 at offset
// 0, a page size Firebird or InterBase uses at offset 16 and an on-disk
// structure version at offset 18 (Firebird's carry the flag 0x8000).
bool IsDatabaseHeader(std::string_view head);

// What the directory entry `entry` found in `folder` (ending with "\") is,
// if it is data: a backup by its extension (.FBK, .GBK), a database by its
// extension (.FDB, .GDB) or by its header. Only files that could be
// databases are opened: those with a database extension and those of at
// least 1 KiB whose size is a whole number of KiB (a database is made of
// whole pages). A link is no data of its own: deleting it deletes nothing.
std::optional<DataFileKind> DataFileKindOf(const std::u16string& folder, const platform::FindData& entry);

// Every data file in `folder` and below it, hidden and system folders
// included (a deletion of the whole folder takes them too), links neither
// listed nor entered. Folders are searched in the file system's order.
std::vector<DataFile> FindDataFiles(const std::u16string& folder);

// Every file in `folder` and below it, with its size: what a deletion of
// the whole folder takes. Hidden and system files count; a link is counted
// as the entry it is (a folder link is never entered nor counted as a file).
// With `data`, the same walk also gathers what FindDataFiles gives.
struct TreeFile {
  std::u16string path;
  std::uint64_t size = 0;
};
std::vector<TreeFile> FindTreeFiles(const std::u16string& folder, std::vector<DataFile>* data = nullptr);

// A data file's FILETIME as the report writes times, "2026-12-15T07:31:05Z";
// nothing for 0 or a time outside the years 1601 to 9999.
std::optional<std::string> FileTimeUtcText(std::uint64_t fileTime);
