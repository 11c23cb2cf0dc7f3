// Purging retired directories once their stamp is more than 60 days old,
// against the fake Windows on virtual time.
#include <cstdio>
#include <map>

#include "TestFake.h"
#include "program/Operator.h"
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

// A preview of a purge looks at the retired tree no more than the run it
// previews: no folder is listed more often, and each file is opened at
// most once to judge whether it would go, plus once for its head when its
// size could make it a database. The counts are printed for the record.
TEST_F(PurgeTest, APreviewListsNoFolderMoreOftenThanTheRunAndOpensEachFileOnce) {
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  const std::u16string old = u"C:\\Program Files\\Firebird\\FB_RT_OLD010122_000000\\";
  os.files.AddFile(old + u"DataTelvarin.dat", 100);
  for (const char16_t* a : {u"a", u"b", u"c"}) {
    for (const char16_t* b : {u"x", u"y"}) {
      for (const char16_t* f : {u"1.txt", u"2.dll", u"3.bin"}) {
        os.files.AddFile(old + a + u"\\" + b + u"\\" + f, std::u16string(f) == u"3.bin" ? 2048 : 100);
      }
    }
  }
  os.files.AddFile(old + u"data\\LOJA.FDB", 8192);
  using Counts = std::map<std::u16string, int>;
  auto take = [this](Counts& listings, Counts& lookups, Counts& opens, std::vector<std::u16string> args, int code) {
    os.files.listings.clear();
    os.files.lookups.clear();
    os.files.opens.clear();
    EXPECT_EQ(RunFromCommandLine(args, nullptr), code) << platform::ToUtf8(os.console.error);
    listings = os.files.listings;
    lookups = os.files.lookups;
    opens = os.files.opens;
  };
  Counts previewListings, previewLookups, previewOpens, runListings, runLookups, runOpens;
  take(previewListings, previewLookups, previewOpens, {u"--plan"}, 3);
  ASSERT_TRUE(os.files.DirectoryExists(old));
  // The run with its report: it searches what remains as a preview does.
  take(runListings, runLookups, runOpens, {u"--json"}, 0);
  ASSERT_FALSE(os.files.DirectoryExists(old));

  auto total = [](const Counts& counts, const std::u16string& under) {
    int n = 0;
    for (const auto& [path, count] : counts) n += path.rfind(under, 0) == 0 ? count : 0;
    return n;
  };
  const std::u16string key = u"C:\\PROGRAM FILES\\FIREBIRD\\FB_RT_OLD010122_000000";
  std::printf("retired tree: listings preview %d run %d; lookups preview %d run %d; opens preview %d run %d\n",
              total(previewListings, key), total(runListings, key), total(previewLookups, key), total(runLookups, key),
              total(previewOpens, key), total(runOpens, key));
  for (const auto& [folder, count] : previewListings) {
    const auto run = runListings.find(folder);
    EXPECT_LE(count, run == runListings.end() ? 0 : run->second) << platform::ToUtf8(folder);
  }
  for (const auto& [path, count] : previewOpens) {
    if (path.find(u'.', key.size()) == std::u16string::npos) continue;  // a folder: only files have a dot here
    const bool wholeKiB =
        path.size() > 4 && (path.substr(path.size() - 4) == u".BIN" || path.substr(path.size() - 4) == u".FDB");
    EXPECT_LE(count, wholeKiB ? 2 : 1) << platform::ToUtf8(path);
  }
}

}  // namespace
