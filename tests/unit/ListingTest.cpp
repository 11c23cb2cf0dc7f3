#include "files/Listing.h"

#include <vector>

#include "TestFake.h"

namespace {

using platform::fake::FakeLocale;
using platform::fake::FileTimeFromUtc;

std::vector<std::u16string> Items(const TStringList& list) {
  std::vector<std::u16string> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  return v;
}

class ListingTest : public FakeTest {
 protected:
  void SetUp() override {
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin");
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Firebird_3_0");
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Instala\u00E7\u00E3o");
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Cache", platform::kAttrHidden);
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Sys", platform::kAttrSystem);
    os.files.AddFile(u"C:\\Program Files\\Firebird\\Cache\\hidden.dll", 1);
    os.files.AddFile(u"C:\\Program Files\\Firebird\\notes.txt", 1);
  }
};

TEST_F(ListingTest, ListDirectoriesAddsFolderThenVisibleSubfoldersOnce) {
  TStringList list;
  ListDirectories(u"c:\\program files\\firebird", list, false, true);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"C:\\PROGRAM FILES\\FIREBIRD\\",
                                                      u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\",
                                                      u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\",
                                                      u"C:\\PROGRAM FILES\\FIREBIRD\\INSTALA\u00C7\u00C3O\\"}));
  ListDirectories(u"c:\\program files\\firebird", list, false, true);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(os.application.drains, 2);
}

TEST_F(ListingTest, ListDirectoriesRecursiveWithBareNames) {
  TStringList list;
  ListDirectories(u"C:\\Program Files\\Firebird\\", list, true, false);
  EXPECT_EQ(Items(list),
            (std::vector<std::u16string>{u"C:\\PROGRAM FILES\\FIREBIRD\\", u"FIREBIRD_2_5\\",
                                         u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\", u"BIN\\",
                                         u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\BIN\\", u"FIREBIRD_3_0\\",
                                         u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\", u"INSTALA\u00C7\u00C3O\\",
                                         u"C:\\PROGRAM FILES\\FIREBIRD\\INSTALA\u00C7\u00C3O\\"}));
}

TEST_F(ListingTest, ListDirectoriesOnMissingFolderAddsOnlyIt) {
  TStringList list;
  ListDirectories(u"C:\\nowhere\\caf\u00E9", list, true, true);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"C:\\NOWHERE\\CAF\u00C9\\"}));
}

TEST_F(ListingTest, RecursiveListingStaysOutOfLinks) {
  os.files.AddFile(u"D:\\Elsewhere\\Deep\\x.dll");
  os.files.AddLink(u"C:\\Program Files\\Firebird\\Linked", u"D:\\Elsewhere");
  os.files.AddLink(u"C:\\Program Files\\Firebird\\Firebird_3_0\\Back", u"C:\\Program Files");
  TStringList flat;
  ListDirectories(u"C:\\Program Files\\Firebird", flat, false, true);
  EXPECT_TRUE(flat.Contains(u"C:\\PROGRAM FILES\\FIREBIRD\\LINKED\\"));  // seen as a folder
  TStringList tree;
  ListDirectories(u"C:\\Program Files\\Firebird", tree, true, true);
  EXPECT_EQ(Items(tree),
            (std::vector<std::u16string>{
                u"C:\\PROGRAM FILES\\FIREBIRD\\", u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\",
                u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\BIN\\", u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_3_0\\",
                u"C:\\PROGRAM FILES\\FIREBIRD\\INSTALA\u00C7\u00C3O\\"}));
  TStringList files;
  ListFiles(u"C:\\Program Files\\Firebird", u"*.dll", files, true, true, 0, u"<", false, true);
  EXPECT_EQ(files.Count(), 0);
}

class CollectTest : public FakeTest {
 protected:
  void SetUp() override {
    os.files.AddFile(u"C:\\D\\old.dll", 1536, FileTimeFromUtc(2021, 3, 5, 14, 3, 8));
    os.files.AddFile(u"C:\\D\\mid.exe", 100, FileTimeFromUtc(2022, 1, 1, 0, 0, 0));
    os.files.AddFile(u"C:\\D\\new.dll", 0, FileTimeFromUtc(2022, 1, 1, 0, 1, 0), platform::kAttrHidden);
    os.files.AddFile(u"C:\\D\\Sub\\deep.dll", 32, FileTimeFromUtc(2020, 1, 1));
    os.files.AddFile(u"C:\\D\\Hid\\gone.dll", 32, FileTimeFromUtc(2019, 1, 1));
    os.files.Find(u"C:\\D\\Hid")->data.attributes |= platform::kAttrHidden;
  }
  std::vector<std::u16string> Names(const std::u16string& mask, support::TDateTime date,
                                    const std::u16string& comparison, bool recursive = false) {
    TStringList list;
    ListFiles(u"C:\\D", mask, list, recursive, false, date, comparison, false, true);
    return Items(list);
  }
};

TEST_F(CollectTest, DateFilterInBothDirections) {
  support::TDateTime jan1 = *support::TryEncodeDate(2022, 1, 1);
  using V = std::vector<std::u16string>;
  for (const char16_t* cmp : {u"<", u">", u"?"}) EXPECT_EQ(Names(u"", 0, cmp), (V{u"old.dll", u"mid.exe", u"new.dll"}));
  EXPECT_EQ(Names(u"*.*", jan1, u"<"), (V{u"old.dll", u"mid.exe"}));  // equal time passes both ways
  EXPECT_EQ(Names(u"*.*", jan1, u">"), (V{u"mid.exe", u"new.dll"}));
  EXPECT_EQ(Names(u"*.*", jan1, u"<="), (V{u"old.dll", u"mid.exe"}));
  EXPECT_EQ(Names(u"*.dll", 0, u"<"), (V{u"old.dll", u"new.dll"}));
}

TEST_F(CollectTest, RecursiveListingIsOldestFirstAndSkipsHiddenFolders) {
  EXPECT_EQ(Names(u"*.dll", 0, u"<", true), (std::vector<std::u16string>{u"deep.dll", u"old.dll", u"new.dll"}));
  TStringList list;
  list.Add(u"kept");
  ListFiles(u"C:\\D\\", u"*.dll", list, true, true, 0, u"<", false, false);
  EXPECT_EQ(Items(list),
            (std::vector<std::u16string>{u"kept", u"C:\\D\\SUB\\deep.dll", u"C:\\D\\old.dll", u"C:\\D\\new.dll"}));
}

TEST_F(CollectTest, EqualTimesSortByNameWithoutCase) {
  auto t = FileTimeFromUtc(2023, 6, 1);
  os.files.AddFile(u"C:\\E\\b.txt", 1, t);
  os.files.AddFile(u"C:\\E\\A.txt", 1, t);
  os.files.AddFile(u"C:\\E\\c.txt", 1, t);
  TStringList list;
  ListFiles(u"C:\\E", u"", list, false, false, 0, u"<", false, true);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"A.txt", u"b.txt", u"c.txt"}));
}

TEST_F(CollectTest, CollectFilesKeysAndRecords) {
  TStringList list;
  CollectFiles(u"C:\\D", u"old.dll", list, true, 0, u"");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], u"20210305140308000;C:\\D\\old.dll");
  auto* rec = list.ObjectAs<TFiles>(0);
  EXPECT_EQ(rec->Nome, u"C:\\D\\old.dll");
  EXPECT_EQ(rec->Tamanho, 15000);
  delete rec;
}

TEST_F(CollectTest, DetailedLinesFollowTheLocale) {
  TStringList list;
  ListFiles(u"C:\\D", u"old.dll", list, false, false, 0, u"<", true, true);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"old.dll;1.5;3/5/2021"}));
  os.locale.Use(FakeLocale::BrazilianPortuguese());
  ListFiles(u"C:\\D", u"*.*", list, false, false, 0, u"<", true, true);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"old.dll;1,5;05/03/2021", u"mid.exe;0,1;01/01/2022",
                                                      u"new.dll;0;01/01/2022"}));
}

TEST(Tamanho, RoundingTable) {
  struct Case {
    std::uint64_t bytes;
    std::int64_t tamanho;
    const char16_t* text;
  } cases[] = {
      {0, 0, u"0"},
      {32, 312, u"0"},    // 0.03125: a tie, to even
      {96, 938, u"0.1"},  // 0.09375: a tie, to even
      {100, 977, u"0.1"},
      {1536, 15000, u"1.5"},
      {1024, 10000, u"1"},
      {1, 10, u"0"},
      {48, 469, u"0"},
      {1126, 10996, u"1.1"},
      {1075, 10498, u"1"},
      {5368709120ULL, 52428800000LL, u"5242880"},
      {0xFFFFFFFFFFFFFFFFULL, INT64_MAX, u"922337203685477.6"},  // beyond the fixed point: held at its top
  };
  platform::fake::FakeWindows os;
  for (const auto& c : cases) {
    EXPECT_EQ(KilobytesFromBytes(c.bytes), c.tamanho) << c.bytes;
    EXPECT_EQ(SizeText(c.tamanho), c.text) << c.bytes;
  }
}

TEST_F(CollectTest, FileStampsAndDates) {
  os.files.Find(u"C:\\D\\old.dll")->data.creationTime = FileTimeFromUtc(2020, 2, 2, 2, 2, 2);
  std::int32_t write = GetFileStamp(u"C:\\D\\old.dll", 2);
  EXPECT_EQ(static_cast<std::uint32_t>(write), *os.clock.FileTimeToDos(FileTimeFromUtc(2021, 3, 5, 14, 3, 8)));
  EXPECT_EQ(GetFileStamp(u"C:\\D\\old.dll", 0), write);
  EXPECT_EQ(GetFileStamp(u"C:\\D\\old.dll", 4), write);
  EXPECT_EQ(static_cast<std::uint32_t>(GetFileStamp(u"C:\\D\\old.dll", 1)),
            *os.clock.FileTimeToDos(FileTimeFromUtc(2020, 2, 2, 2, 2, 2)));
  EXPECT_EQ(GetFileStamp(u"C:\\D\\Sub", 2), -1);
  EXPECT_EQ(GetFileStamp(u"C:\\D\\none", 2), -1);
  EXPECT_EQ(FileDate(u"C:\\D\\Sub"), 0);
  EXPECT_EQ(FileDate(u"C:\\D\\none"), 0);

  os.clock.utcOffsetMinutes = -180;  // local time three hours behind
  os.files.AddFile(u"C:\\D\\odd.txt", 1, FileTimeFromUtc(2021, 3, 5, 17, 3, 9));
  EXPECT_EQ(FileDate(u"C:\\D\\odd.txt"), *support::TryEncodeDate(2021, 3, 5) + *support::TryEncodeTime(14, 3, 8, 0));
  // A time the MS-DOS format cannot hold reads as no time at all.
  os.files.AddFile(u"C:\\D\\ancient.txt", 1, FileTimeFromUtc(1970, 1, 1));
  EXPECT_EQ(GetFileStamp(u"C:\\D\\ancient.txt", 2), -1);
  EXPECT_EQ(FileDate(u"C:\\D\\ancient.txt"), 0);
}

}  // namespace
