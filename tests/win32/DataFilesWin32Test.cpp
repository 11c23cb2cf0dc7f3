// Telling a database by its header page on the real file system: the read
// leaves the file, its content and its times exactly as they were, also
// while a server holds it open for writing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "files/DataFiles.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::FileHandle;
using platform::win32::W;

// A Firebird 3 database file: header page type 1, 8 KiB pages, ODS 12 with
// Firebird's flag, then bytes that differ from page to page.
std::string DatabaseBytes() {
  std::string bytes(16384, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  bytes[0] = 1;
  bytes[16] = 0x00;
  bytes[17] = 0x20;  // 8192
  bytes[18] = 0x0C;
  bytes[19] = static_cast<char>(0x80);
  return bytes;
}

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  FileHandle file(CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(static_cast<bool>(file)) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::string ReadBytes(const std::u16string& path) {
  std::uint32_t error = 0;
  return platform::Files().ReadWholeFile(path, error).value_or("<unreadable>");
}

// Creation, last-access and last-write times set years apart, so that any
// of them a read moves shows.
void SetOldTimes(const std::u16string& path) {
  FileHandle file(CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(static_cast<bool>(file)) << GetLastError();
  FILETIME created{}, accessed{}, written{};
  SYSTEMTIME c{2018, 2, 1, 5, 8, 0, 0, 0}, a{2019, 3, 1, 6, 9, 0, 0, 0}, w{2020, 4, 1, 7, 10, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&c, &created) && SystemTimeToFileTime(&a, &accessed) &&
              SystemTimeToFileTime(&w, &written));
  ASSERT_TRUE(SetFileTime(file.Get(), &created, &accessed, &written));
}

bool SameTimes(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return CompareFileTime(&a.ftCreationTime, &b.ftCreationTime) == 0 &&
         CompareFileTime(&a.ftLastAccessTime, &b.ftLastAccessTime) == 0 &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0 && a.dwFileAttributes == b.dwFileAttributes;
}

TEST(DataFilesWin32, AHeaderReadLeavesTheFileByteForByteAndTimeForTimeAsItWas) {
  ScratchFolder folder;
  const std::u16string path = folder.Root() + u"LOJA.DAT";  // no database extension: only the header tells
  const std::string bytes = DatabaseBytes();
  WriteBytes(path, bytes);
  SetOldTimes(path);
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  ASSERT_TRUE(GetFileAttributesExW(W(path), GetFileExInfoStandard, &before));

  std::uint32_t error = 0;
  auto head = platform::Files().ReadFileHead(path, kDatabaseHeadBytes, error);
  ASSERT_TRUE(head) << error;
  EXPECT_EQ(*head, bytes.substr(0, kDatabaseHeadBytes));
  ASSERT_TRUE(GetFileAttributesExW(W(path), GetFileExInfoStandard, &after));
  EXPECT_TRUE(SameTimes(before, after));

  // As a server holds it: open for reading and writing, sharing both.
  {
    FileHandle server(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(server)) << GetLastError();
    const std::vector<DataFile> found = FindDataFiles(folder.Root());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, path);
    EXPECT_EQ(found[0].kind, DataFileKind::Database);
    EXPECT_EQ(found[0].size, bytes.size());
  }
  ASSERT_TRUE(GetFileAttributesExW(W(path), GetFileExInfoStandard, &after));
  EXPECT_TRUE(SameTimes(before, after));
  EXPECT_EQ(ReadBytes(path), bytes);

  // A folder has no head to read.
  EXPECT_FALSE(platform::Files().ReadFileHead(folder.Root(), kDatabaseHeadBytes, error));
  EXPECT_NE(error, 0u);
}

}  // namespace
