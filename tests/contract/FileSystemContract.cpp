// Expectations that hold on real Windows and on the fake alike, so the fake
// cannot drift from the system it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "FileSystemWorld.h"
#include "platform/Platform.h"

using platform::FindData;

namespace {

// 2021-03-05 14:03:08 UTC as a FILETIME.
constexpr std::uint64_t kMarch2021 = 132594265880000000ULL;

std::vector<FindData> Search(const std::u16string& pattern) {
  std::vector<FindData> out;
  auto s = platform::Files().FindFirst(pattern);
  if (!s) return out;
  FindData d;
  while (s->Next(d)) out.push_back(d);
  return out;
}

std::set<std::u16string> Names(const std::vector<FindData>& entries) {
  std::set<std::u16string> names;
  for (const auto& e : entries) names.insert(e.name);
  return names;
}

const FindData* Named(const std::vector<FindData>& entries, const std::u16string& name) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const FindData& e) { return e.name == name; });
  return it == entries.end() ? nullptr : &*it;
}

class FileSystemContract : public ::testing::Test {
 protected:
  void SetUp() override {
    world = MakeFileSystemWorld();
    root = world->Root();
    world->MakeDir(u"Firebird_2_5");
    world->MakeDir(u"Hidden", platform::kAttrHidden);
    world->MakeDir(u"Sys", platform::kAttrSystem);
    world->MakeFile(u"fbclient.dll", 1536, kMarch2021);
    world->MakeFile(u"FBTRACE.DLL", 32, kMarch2021);
    world->MakeFile(u"fbserver.exe", 100, kMarch2021, platform::kAttrReadOnly);
    world->MakeFile(u"secret.txt", 0, kMarch2021, platform::kAttrHidden);
    world->MakeFile(u"README", 5, kMarch2021);
  }
  std::unique_ptr<FileSystemWorld> world;
  std::u16string root;
};

TEST_F(FileSystemContract, StarDotStarListsEverythingWithDotEntriesAndAttributes) {
  auto entries = Search(root + u"*.*");
  EXPECT_EQ(Names(entries), (std::set<std::u16string>{u".", u"..", u"Firebird_2_5", u"Hidden", u"Sys", u"fbclient.dll",
                                                      u"FBTRACE.DLL", u"fbserver.exe", u"secret.txt", u"README"}));
  ASSERT_NE(Named(entries, u"Hidden"), nullptr);
  EXPECT_TRUE(Named(entries, u"Hidden")->attributes & platform::kAttrHidden);
  EXPECT_TRUE(Named(entries, u"Hidden")->attributes & platform::kAttrDirectory);
  EXPECT_TRUE(Named(entries, u"Sys")->attributes & platform::kAttrSystem);
  EXPECT_TRUE(Named(entries, u"fbserver.exe")->attributes & platform::kAttrReadOnly);
  EXPECT_FALSE(Named(entries, u"fbserver.exe")->attributes & platform::kAttrDirectory);
  EXPECT_TRUE(Named(entries, u"secret.txt")->attributes & platform::kAttrHidden);
  EXPECT_EQ(Named(entries, u"fbclient.dll")->size, 1536u);
  EXPECT_EQ(Named(entries, u"fbclient.dll")->lastWriteTime, kMarch2021);
}

TEST_F(FileSystemContract, MasksMatchWithoutRegardToCase) {
  EXPECT_EQ(Names(Search(root + u"*.dll")), (std::set<std::u16string>{u"fbclient.dll", u"FBTRACE.DLL"}));
  EXPECT_EQ(Names(Search(root + u"FB*.EXE")), (std::set<std::u16string>{u"fbserver.exe"}));
  EXPECT_EQ(Names(Search(root + u"fbclient.???")), (std::set<std::u16string>{u"fbclient.dll"}));
  EXPECT_EQ(Names(Search(root + u"readme.*")), (std::set<std::u16string>{u"README"}));
  EXPECT_TRUE(Search(root + u"*.zip").empty());
}

TEST_F(FileSystemContract, SearchForOneNameOrAMissingFolder) {
  auto one = Search(root + u"FBCLIENT.DLL");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, u"fbclient.dll");  // the stored case, not the asked one
  EXPECT_TRUE(Search(root + u"missing\\*.*").empty());
  EXPECT_TRUE(Search(root + u"nothing.dll").empty());
}

// The search for what remains tells a folder that holds nothing it asked
// for from one that is missing and from one it may not list.
TEST_F(FileSystemContract, AFailedSearchSaysWhy) {
  auto& fs = platform::Files();
  std::uint32_t error = 0;
  EXPECT_FALSE(fs.FindFirst(root + u"*.zip", &error));
  EXPECT_EQ(error, 2u);  // ERROR_FILE_NOT_FOUND
  error = 0;
  EXPECT_FALSE(fs.FindFirst(root + u"missing\\*.exe", &error));
  EXPECT_EQ(error, 3u);  // ERROR_PATH_NOT_FOUND
  error = 7;
  EXPECT_TRUE(fs.FindFirst(root + u"*.exe", &error));
  EXPECT_EQ(error, 7u);

  world->MakeDir(u"Locked");
  world->MakeFile(u"Locked\\fbserver.exe", 100, kMarch2021);
  if (!world->RefuseListing(u"Locked")) {
    GTEST_SKIP() << "this backend cannot refuse a listing (Wine keeps no access rules on files)";
  }
  error = 0;
  EXPECT_FALSE(fs.FindFirst(root + u"Locked\\*.exe", &error));
  EXPECT_EQ(error, 5u);  // ERROR_ACCESS_DENIED
  EXPECT_TRUE(fs.DirectoryExists(root + u"Locked"));
}

TEST_F(FileSystemContract, ExistenceTestsTellFilesFromFolders) {
  auto& fs = platform::Files();
  EXPECT_TRUE(fs.FileExists(root + u"FBClient.dll"));
  EXPECT_FALSE(fs.FileExists(root + u"Firebird_2_5"));
  EXPECT_FALSE(fs.FileExists(root + u"nothing.dll"));
  EXPECT_TRUE(fs.DirectoryExists(root + u"firebird_2_5"));
  EXPECT_TRUE(fs.DirectoryExists(root + u"Firebird_2_5\\"));
  EXPECT_FALSE(fs.DirectoryExists(root + u"fbclient.dll"));
  EXPECT_FALSE(fs.DirectoryExists(root + u"missing"));
}

TEST_F(FileSystemContract, DosDateTimeConversion) {
  auto& clock = platform::Time();
  auto dos = clock.FileTimeToDos(kMarch2021);
  ASSERT_TRUE(dos.has_value());
  EXPECT_EQ(*dos >> 16, (41u << 9) | (3u << 5) | 5u);
  EXPECT_EQ(*dos & 0xFFFF, (14u << 11) | (3u << 5) | 4u);  // 8 s stored as 4
  // 1979 is before the MS-DOS epoch.
  EXPECT_FALSE(clock.FileTimeToDos(119415168000000000ULL).has_value());
}

}  // namespace
