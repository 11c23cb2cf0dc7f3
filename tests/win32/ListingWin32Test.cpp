// The listing on the real file system.
#include <gtest/gtest.h>

#include <set>

#include "../contract/MachineWorld.h"
#include "ScratchFolder.h"
#include "files/Listing.h"
#include "platform/Platform.h"
#include "support/Strings.h"

namespace {

// 2021-03-05 14:03:09 UTC: an odd second, which MS-DOS times cannot hold.
constexpr std::uint64_t kOddSecond = 132594265890000000ULL;

TEST(ListingWin32, ListDirectoriesSkipsHiddenAndSystemFolders) {
  ScratchFolder f;
  f.MakeDir(u"Firebird_2_5");
  f.MakeDir(u"Firebird_3_0");
  f.MakeDir(u"Instala\u00E7\u00E3o");
  f.MakeDir(u"Hidden", platform::kAttrHidden);
  f.MakeDir(u"Sys", platform::kAttrSystem);
  f.MakeFile(u"Hidden\\inside.dll", 1, kOddSecond);
  f.MakeFile(u"loose.txt", 1, kOddSecond);
  TStringList list;
  ListDirectories(ExcludeEnding(u"\\", f.Root()), list, false, true);
  const auto root = AsciiUpper(f.Root());
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], root);
  std::set<std::u16string> subs{list[1], list[2], list[3]};
  EXPECT_EQ(subs, (std::set<std::u16string>{root + u"FIREBIRD_2_5\\", root + u"FIREBIRD_3_0\\",
                                            root + u"INSTALA\u00C7\u00C3O\\"}));

  TStringList files;
  ListFiles(f.Root(), u"*.dll", files, true, false, 0, u"<", false, true);
  EXPECT_EQ(files.Count(), 0);  // nothing from inside the hidden folder
}

TEST(ListingWin32, MasksHiddenFilesAndTimeStamps) {
  ScratchFolder f;
  f.MakeFile(u"fbclient.dll", 1536, kOddSecond);
  f.MakeFile(u"secret.dll", 100, kOddSecond - 36000000000ULL, platform::kAttrHidden);  // an hour older
  f.MakeFile(u"other.exe", 1, kOddSecond);
  TStringList list;
  ListFiles(f.Root(), u"*.DLL", list, false, false, 0, u"<", false, true);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], u"secret.dll");  // hidden files are listed, oldest first
  EXPECT_EQ(list[1], u"fbclient.dll");

  support::TDateTime date = FileDate(f.Root() + u"fbclient.dll");
  ASSERT_NE(date, 0);
  EXPECT_EQ(support::DecodeDateTime(date).second % 2, 0);
  EXPECT_EQ(support::DecodeDateTime(date).minute, 3);
  EXPECT_EQ(FileDate(f.Root()), 0);
  EXPECT_EQ(GetFileStamp(f.Root() + u"missing.dll", 2), -1);
  EXPECT_EQ(GetFileStamp(ExcludeEnding(u"\\", f.Root()), 2), -1);
  EXPECT_EQ(GetFileStamp(f.Root() + u"fbclient.dll", 4), GetFileStamp(f.Root() + u"fbclient.dll", 2));
}

}  // namespace
