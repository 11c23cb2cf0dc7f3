#include <map>
#include <string>
#include <vector>

#include "TestFake.h"
#include "files/Deletion.h"

namespace {

using platform::fake::FileTimeFromUtc;
using V = std::vector<std::u16string>;

// --- one file ---

enum class State { Missing, Deletable, ReadOnly, Locked, PendingTwoChecks, PendingForever };

TEST(DeleteFileRetry, AttemptsChecksAndSleeps) {
  struct Case {
    const char* what;
    State state;
    int retries;
    bool result;
    int deletionCalls;
    int checksAfterFirst;  // existence tests after the one on entry
    std::vector<std::uint32_t> sleeps;
  } cases[] = {
      {"missing file", State::Missing, 2, true, 0, 0, {}},
      {"deletable", State::Deletable, 2, true, 1, 1, {}},
      {"deletable, no retries", State::Deletable, 0, true, 1, 1, {}},
      {"read-only", State::ReadOnly, 2, true, 1, 1, {}},
      {"locked", State::Locked, 2, false, 2, 0, {}},
      {"locked, no retries", State::Locked, 0, false, 1, 0, {}},
      {"name lingers two checks", State::PendingTwoChecks, 2, true, 1, 3, {100, 100}},
      {"name stays, no retries", State::PendingForever, 0, false, 1, 1, {}},
      // The second call fails: Windows refuses to delete a file already
      // waiting for deletion.
      {"name stays", State::PendingForever, 2, false, 2, 3, {100, 100}},
      {"negative retries", State::Deletable, -1, false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fake::FakeWindows os;
    const std::u16string path = u"C:\\T\\f.dll";
    os.files.AddDirectory(u"C:\\T");
    if (c.state != State::Missing) {
      auto& node = os.files.AddFile(path, 10, 0, c.state == State::ReadOnly ? platform::kAttrReadOnly : 0);
      node.locked = c.state == State::Locked;
      node.lingerChecks = c.state == State::PendingTwoChecks ? 2 : c.state == State::PendingForever ? -1 : 0;
    }
    EXPECT_EQ(DeleteFileRetry(path, c.retries), c.result);
    EXPECT_EQ(static_cast<int>(os.files.PathsOf(u"RemoveFile").size()), c.deletionCalls);
    EXPECT_EQ(os.files.fileChecks - 1, c.checksAfterFirst);
    EXPECT_EQ(os.clock.Sleeps(), c.sleeps);
    EXPECT_EQ(os.application.drains, c.deletionCalls);  // the queue is drained before each call
    EXPECT_EQ(os.files.FileExists(path), !c.result && c.state != State::Missing);
  }
}

// --- many files ---

class DeleteFilesTest : public FakeTest {
 protected:
  void SetUp() override {
    os.files.AddFile(u"C:\\T\\new.dll", 1, FileTimeFromUtc(2022, 1, 1));
    os.files.AddFile(u"C:\\T\\old.exe", 1, FileTimeFromUtc(2020, 1, 1), platform::kAttrReadOnly);
    os.files.AddFile(u"C:\\T\\Sub\\mid.dll", 1, FileTimeFromUtc(2021, 1, 1));
    os.files.AddFile(u"C:\\T\\Cache\\hidden.dll", 1, FileTimeFromUtc(2019, 1, 1));
    os.files.Find(u"C:\\T\\Cache")->data.attributes |= platform::kAttrHidden;
    os.files.AddFile(u"C:\\T\\Sub\\busy.dll", 1, FileTimeFromUtc(2018, 1, 1)).locked = true;
  }
};

TEST_F(DeleteFilesTest, RecursiveDeletesOldestFirstAndCountsWhatWent) {
  EXPECT_EQ(DeleteFiles(u"C:\\T", u"*.*", true, 0, false, 2, u"<"), 3);
  EXPECT_EQ(os.files.PathsOf(u"RemoveFile"), (V{u"C:\\T\\Sub\\busy.dll", u"C:\\T\\Sub\\busy.dll", u"C:\\T\\old.exe",
                                                u"C:\\T\\Sub\\mid.dll", u"C:\\T\\new.dll"}));
  EXPECT_TRUE(os.files.FileExists(u"C:\\T\\Cache\\hidden.dll"));  // hidden folders are not entered
  EXPECT_TRUE(os.files.FileExists(u"C:\\T\\Sub\\busy.dll"));
  // The walk's own search of each folder serves for its files too.
  EXPECT_EQ(os.files.listings, (std::map<std::u16string, int>{{u"C:\\T", 1}, {u"C:\\T\\SUB", 1}}));
}

TEST_F(DeleteFilesTest, FlatMaskAndDateLeaveTheRest) {
  EXPECT_EQ(DeleteFiles(u"C:\\T\\", u"*.dll", false, 0, false, 2, u"<"), 1);
  EXPECT_EQ(os.files.PathsOf(u"RemoveFile"), (V{u"C:\\T\\new.dll"}));
  EXPECT_TRUE(os.files.FileExists(u"C:\\T\\Sub\\mid.dll"));

  // Only files not older than 2021 pass ">"; the locked one is older.
  EXPECT_EQ(DeleteFiles(u"C:\\T", u"", true, *support::TryEncodeDate(2021, 1, 1), true, 2, u">"), 1);
  EXPECT_FALSE(os.files.FileExists(u"C:\\T\\Sub\\mid.dll"));
  EXPECT_TRUE(os.files.FileExists(u"C:\\T\\old.exe"));
}

TEST_F(DeleteFilesTest, MissingFolderListsNothing) {
  os.files.searches = 0;
  EXPECT_EQ(DeleteFiles(u"C:\\Nowhere", u"*.*", true, 0, true, 2, u"<"), 0);
  EXPECT_EQ(DeleteFiles(u"C:\\T\\new.dll", u"*.*", true, 0, true, 2, u"<"), 0);  // a file is not a folder
  EXPECT_EQ(os.files.searches, 0);
}

// --- empty folders ---

TEST(RemoveSubdirectories, CountsBottomUpAndStopsAtFiles) {
  struct Case {
    const char* what;
    const char16_t* file;  // one file left somewhere, or none
    bool removeSelf;
    int removed;
    bool aRemains;
  } cases[] = {
      {"empty chain with the folder itself", nullptr, true, 3, false},
      {"empty chain below the folder", nullptr, false, 2, true},
      {"a file at the bottom blocks everything", u"C:\\A\\B\\C\\x.txt", true, 0, true},
      {"a file in the middle blocks its ancestors", u"C:\\A\\B\\x.txt", true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::fake::FakeWindows os;
    os.files.AddDirectory(u"C:\\A\\B\\C");
    if (c.file != nullptr) os.files.AddFile(c.file);
    EXPECT_EQ(RemoveSubdirectories(u"C:\\A", c.removeSelf), c.removed);
    EXPECT_EQ(os.files.DirectoryExists(u"C:\\A"), c.aRemains);
    EXPECT_TRUE(os.files.PathsOf(u"RemoveFile").empty());
    if (c.file != nullptr) {
      EXPECT_TRUE(os.files.FileExists(c.file));
    }
  }
}

TEST_F(FakeTest, RemoveSubdirectoriesTakesHiddenFoldersAndIgnoresMissingOnes) {
  os.files.AddDirectory(u"C:\\A\\Hidden\\Sys", platform::kAttrSystem);
  os.files.Find(u"C:\\A\\Hidden")->data.attributes |= platform::kAttrHidden;
  EXPECT_EQ(RemoveSubdirectories(u"C:\\A\\", true), 3);
  EXPECT_EQ(RemoveSubdirectories(u"C:\\A", true), 0);
  EXPECT_EQ(os.files.Find(u"C:\\A"), nullptr);
}

// --- the shell ---

TEST_F(FakeTest, ShellDeleteDirectoryFlagsNameAndResult) {
  os.files.AddFile(u"C:\\T\\a.dll");
  os.files.AddFile(u"C:\\U\\b.dll");
  EXPECT_TRUE(ShellDeleteDirectory(u"C:\\T\\", false));
  EXPECT_TRUE(ShellDeleteDirectory(u"C:\\U", true));
  ASSERT_EQ(os.files.calls.size(), 2u);
  EXPECT_EQ(os.files.calls[0].path, u"C:\\T");  // without the separator
  // Silent, no confirmation, no error box: nothing the shell does may wait
  // for someone at the desktop.
  EXPECT_EQ(os.files.calls[0].value, 0x0614u);
  EXPECT_EQ(os.files.calls[1].path, u"C:\\U");
  EXPECT_EQ(os.files.calls[1].value, 0x0654u);
  EXPECT_FALSE(os.files.DirectoryExists(u"C:\\T"));

  // A missing folder never reaches the shell; a failure or an abort is false.
  EXPECT_FALSE(ShellDeleteDirectory(u"C:\\T", false));
  EXPECT_EQ(os.files.calls.size(), 2u);
  os.files.AddDirectory(u"C:\\V");
  os.files.shellAnswer = platform::ShellOperationResult{0, true};
  EXPECT_FALSE(ShellDeleteDirectory(u"C:\\V", false));
  os.files.shellAnswer = platform::ShellOperationResult{0x78, false};
  EXPECT_FALSE(ShellDeleteDirectory(u"C:\\V", false));
}

// --- whole trees ---

TEST_F(FakeTest, DeleteDirectoryTakesReadOnlyFilesAndHiddenFolders) {
  os.files.AddFile(u"C:\\Old\\a.dll", 1, 0, platform::kAttrReadOnly);
  os.files.AddFile(u"C:\\Old\\bin\\b.exe", 1, 0, platform::kAttrReadOnly | platform::kAttrHidden);
  os.files.AddFile(u"C:\\Old\\Cache\\c.tmp");
  os.files.Find(u"C:\\Old\\Cache")->data.attributes |= platform::kAttrHidden;
  EXPECT_TRUE(DeleteDirectory(u"C:\\Old"));
  EXPECT_EQ(os.files.Find(u"C:\\Old"), nullptr);
  // The hidden folder kept its file from the file pass, so the shell took it.
  EXPECT_EQ(os.files.PathsOf(u"ShellDelete"), (V{u"C:\\Old"}));
}

TEST_F(FakeTest, DeleteDirectoryUsesTheShellOnlyForLeftovers) {
  os.files.AddFile(u"C:\\Old\\a\\b\\c.dll");
  EXPECT_TRUE(DeleteDirectory(u"C:\\Old\\"));
  EXPECT_TRUE(os.files.PathsOf(u"ShellDelete").empty());
  EXPECT_TRUE(DeleteDirectory(u"C:\\Old"));  // missing: nothing to do

  os.files.AddFile(u"C:\\Busy\\x.dll").locked = true;
  EXPECT_FALSE(DeleteDirectory(u"C:\\Busy"));
  EXPECT_TRUE(os.files.FileExists(u"C:\\Busy\\x.dll"));
}

// --- links ---
// Wine cannot create junctions or symbolic links that Windows programs see
// as reparse points, so these cases live here, against the fake.

class LinkTest : public FakeTest {
 protected:
  void SetUp() override {
    // Someone else's data, with a read-only hidden canary.
    os.files.AddFile(u"C:\\Data\\canary.txt", 5, 0, platform::kAttrReadOnly | platform::kAttrHidden);
    os.files.AddFile(u"C:\\Data\\Sub\\deep.dll", 5);
    os.files.AddDirectory(u"C:\\Data\\Empty");
    // The tree to delete: a junction, a directory link inside a hidden
    // folder that also holds a file, and two links back up the tree.
    os.files.AddFile(u"C:\\Old\\own.dll", 1, 0, platform::kAttrReadOnly);
    os.files.AddLink(u"C:\\Old\\Junction", u"C:\\Data");
    os.files.AddFile(u"C:\\Old\\Cache\\own.tmp");
    os.files.Find(u"C:\\Old\\Cache")->data.attributes |= platform::kAttrHidden;
    os.files.AddLink(u"C:\\Old\\Cache\\DirLink", u"C:\\Data\\Sub");
    os.files.AddLink(u"C:\\Old\\Loop", u"C:\\Old");
    os.files.AddLink(u"C:\\Old\\Up", u"C:\\");
  }
  void ExpectDataUntouched() {
    auto* canary = os.files.Find(u"C:\\Data\\canary.txt");
    ASSERT_NE(canary, nullptr);
    EXPECT_EQ(canary->data.attributes, platform::kAttrReadOnly | platform::kAttrHidden);
    EXPECT_TRUE(os.files.FileExists(u"C:\\Data\\Sub\\deep.dll"));
    EXPECT_TRUE(os.files.DirectoryExists(u"C:\\Data\\Empty"));
  }
};

TEST_F(LinkTest, DeleteDirectoryRemovesLinksAsLinks) {
  EXPECT_TRUE(DeleteDirectory(u"C:\\Old"));
  EXPECT_EQ(os.files.Find(u"C:\\Old"), nullptr);
  ExpectDataUntouched();
  for (const auto& call : os.files.calls) {
    EXPECT_EQ(call.path.find(u"Data"), std::u16string::npos) << "reached through a link";
  }
}

TEST_F(LinkTest, EachStepStaysOutOfLinks) {
  EXPECT_EQ(DeleteFiles(u"C:\\Old", u"*.*", true, 0, true, 2, u"<"), 1);  // own.dll only
  ExpectDataUntouched();
  // The hidden folder still holds its file; every link goes, as a link.
  EXPECT_EQ(RemoveSubdirectories(u"C:\\Old", false), 4);
  EXPECT_EQ(os.files.Find(u"C:\\Old\\Junction"), nullptr);
  EXPECT_EQ(os.files.Find(u"C:\\Old\\Cache\\DirLink"), nullptr);
  EXPECT_TRUE(os.files.FileExists(u"C:\\Old\\Cache\\own.tmp"));
  ExpectDataUntouched();
}

TEST_F(LinkTest, ShellIsNeverGivenATreeThatHoldsALink) {
  // A link that cannot be removed (something holds it open) stays in the
  // tree, so the shell step is skipped and the tree reported as not gone.
  os.files.Find(u"C:\\Old\\Cache\\DirLink")->locked = true;
  EXPECT_FALSE(DeleteDirectory(u"C:\\Old"));
  EXPECT_FALSE(ShellDeleteDirectory(u"C:\\Old", false));
  EXPECT_TRUE(os.files.PathsOf(u"ShellDelete").empty());
  ExpectDataUntouched();
}

TEST_F(LinkTest, LinkGivenAsTheTreeGoesAsALink) {
  os.files.AddLink(u"C:\\Top", u"C:\\Data");
  EXPECT_EQ(DeleteFiles(u"C:\\Top", u"*.*", true, 0, true, 2, u"<"), 0);
  EXPECT_EQ(DeleteFiles(u"C:\\Top\\", u"*.*", false, 0, true, 2, u"<"), 0);
  EXPECT_EQ(RemoveSubdirectories(u"C:\\Top", false), 0);
  EXPECT_FALSE(ShellDeleteDirectory(u"C:\\Top", false));
  ExpectDataUntouched();
  EXPECT_TRUE(DeleteDirectory(u"C:\\Top\\"));
  EXPECT_EQ(os.files.Find(u"C:\\Top"), nullptr);
  ExpectDataUntouched();
}

}  // namespace
