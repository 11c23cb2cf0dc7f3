#include "support/StringList.h"

#include "TestFake.h"
#include "support/OsError.h"

namespace {

class StringListTest : public FakeTest {};

TEST_F(StringListTest, LookupIgnoresCaseAndFollowsDeletes) {
  TStringList list;
  list.Add(u"C:\\PROGRAM FILES\\FIREBIRD\\");
  list.Add(u"c:\\caf\u00E9\\");
  EXPECT_EQ(list.IndexOf(u"c:\\program files\\firebird\\"), 0);
  EXPECT_EQ(list.IndexOf(u"C:\\CAF\u00C9\\"), 1);  // accented letters fold too
  EXPECT_EQ(list.IndexOf(u"C:\\OTHER\\"), -1);
  list.Add(u"c:\\program files\\firebird\\");  // a second equal item
  list.Delete(0);
  EXPECT_EQ(list.IndexOf(u"C:\\PROGRAM FILES\\FIREBIRD\\"), 1);
  list.Delete(1);
  EXPECT_FALSE(list.Contains(u"C:\\PROGRAM FILES\\FIREBIRD\\"));
  list.InsertFront(u"x");
  EXPECT_EQ(list.IndexOf(u"X"), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Contains(u"x"));
}

TEST_F(StringListTest, SortIsCaseInsensitiveAndKeepsObjects) {
  TStringList list;
  list.AddObject(u"b", 2);
  list.AddObject(u"A", 1);
  list.AddObject(u"C", 3);
  list.AddObject(u"a", 4);
  list.Sort();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], u"A");
  EXPECT_EQ(list.Objects(0), 1u);
  EXPECT_EQ(list[1], u"a");
  EXPECT_EQ(list[2], u"b");
  EXPECT_EQ(list.Objects(3), 3u);
}

}  // namespace

namespace {

class SaveToFileTest : public FakeTest {};

TEST_F(SaveToFileTest, AnsiLinesWithCrLfOverwritingWhatWasThere) {
  os.files.AddFileWithContent(u"C:\\D\\log.dat", "old content that is longer");
  TStringList list;
  list.Add(u"N\u00E3o");
  list.Add(u"");
  list.Add(u"x\u4E2D");  // not in the code page
  list.SaveToFile(u"C:\\D\\log.dat");
  std::uint32_t error = 0;
  EXPECT_EQ(os.files.ReadWholeFile(u"C:\\D\\log.dat", error).value_or(""), "N\xE3o\r\n\r\nx?\r\n");
  EXPECT_THROW(list.SaveToFile(u"C:\\Missing\\log.dat"), EOSError);
}

}  // namespace
