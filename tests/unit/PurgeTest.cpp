// Purging retired directories once their stamp is more than 60 days old,
// against the fake Windows on virtual time.
#include "TestFake.h"
#include "program/RetiredPurge.h"
#include "program/Run.h"
#include "platform/TextEncoding.h"

namespace {

class PurgeTest : public FakeTest {
 protected:
  void SetUp() override { os.clock.now = {2023, 3, 15, 9, 0, 0, 0}; }
};

TEST_F(PurgeTest, OnlyStampsMoreThanSixtyDaysOldArePurged) {
  struct Case {
    std::u16string name;
    bool purged;
  } cases[] = {
      {u"FB_RT_OLD130123_101010", true},   // 61 days
      {u"FB_RT_OLD140123_101010", false},  // exactly 60 days
      {u"FB_RT_OLD150323_101010", false},  // today
      {u"FB_RT_OLD160423_101010", false},  // future
      {u"FB_RT_OLDER", false},
      {u"FB_OLD150323_OLD010101", false},  // judged by the first stamp
      {u"FB_OLD3", false},
  };
  for (const auto& c : cases) {
    const std::u16string dir = u"C:\\P\\" + c.name + u"\\";
    os.files.AddFile(dir + u"DataTelvarin.dat");
    os.files.AddFile(dir + u"sub\\deep\\DADOS.FDB", 1, 0, platform::kAttrReadOnly);
  }
  os.files.AddFile(u"C:\\P\\canary\\keep.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.name));
    os.console.output.clear();
    PurgeRetiredDirectory(u"C:\\P\\" + c.name + u"\\");
    EXPECT_EQ(os.files.DirectoryExists(u"C:\\P\\" + c.name), !c.purged);
    EXPECT_EQ(os.console.output, c.purged ? u"Excluindo Dir OLD:" + c.name.substr(9, 6) + u"\r\n" : u"");
  }
  EXPECT_TRUE(os.files.FileExists(u"C:\\P\\canary\\keep.txt"));
}

TEST_F(PurgeTest, RunDispatchesOnTheOldMarker) {
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.files.AddFile(u"C:\\Program Files\\Firebird\\FB_RT_OLD010122_000000\\x.txt");
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\FB_RT_OLD010323_000000");
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_FALSE(os.files.DirectoryExists(u"C:\\Program Files\\Firebird\\FB_RT_OLD010122_000000"));
  EXPECT_TRUE(os.files.DirectoryExists(u"C:\\Program Files\\Firebird\\FB_RT_OLD010323_000000"));
  EXPECT_NE(os.console.output.find(u"Excluindo Dir OLD:010122\r\n"), std::u16string::npos);
}

}  // namespace
