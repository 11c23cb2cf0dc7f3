// Reading a report from a share on the real file system: the bytes, the
// owner read through the same handle, and what is not read.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/SharedFileReadWin32.h"

namespace {

using platform::win32::ReadSharedFile;
using platform::win32::W;

void Put(const std::u16string& path, const std::string& bytes) {
  platform::win32::FileHandle file(
      CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

TEST(SharedFileReadWin32, ReadsAWholeFileWithItsOwnerAndNothingPastTheLimit) {
  ScratchFolder scratch;
  const std::u16string report = scratch.Root() + u"CAIXA-07.json";
  Put(report, "{\"schemaVersion\": 3}\n");

  auto read = ReadSharedFile(report, 1024);
  ASSERT_TRUE(read.bytes) << read.error;
  EXPECT_EQ(*read.bytes, "{\"schemaVersion\": 3}\n");
  // Under Wine the owner is the prefix's user; on Windows, whoever wrote it.
  ASSERT_TRUE(read.owner);
  EXPECT_FALSE(read.owner->empty());

  read = ReadSharedFile(report, 20);
  EXPECT_FALSE(read.bytes);
  EXPECT_TRUE(read.tooLarge);
  EXPECT_EQ(read.size, 21u);

  read = ReadSharedFile(scratch.Root() + u"none.json", 1024);
  EXPECT_FALSE(read.bytes);
  EXPECT_EQ(read.error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

  scratch.MakeDir(u"folder.json");
  read = ReadSharedFile(scratch.Root() + u"folder.json", 1024);
  EXPECT_FALSE(read.bytes);
}

}  // namespace
