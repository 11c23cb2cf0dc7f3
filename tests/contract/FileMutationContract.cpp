// What the deletion code relies on from the file system's mutations, on
// real Windows and on the fake alike.
#include <gtest/gtest.h>

#include "FileSystemWorld.h"
#include "platform/Platform.h"

namespace {

using platform::kAttrDirectory;
using platform::kAttrHidden;
using platform::kAttrReadOnly;

class FileMutationContract : public ::testing::Test {
 protected:
  void SetUp() override {
    world = MakeFileSystemWorld();
    root = world->Root();
    fs = &platform::Files();
  }
  std::unique_ptr<FileSystemWorld> world;
  std::u16string root;
  platform::FileSystem* fs = nullptr;
};

TEST_F(FileMutationContract, ReadOnlyFileGoesOnlyOnceItsAttributesAreReset) {
  world->MakeFile(u"fbclient.dll", 10, 0, kAttrReadOnly | kAttrHidden);
  const std::u16string path = root + u"fbclient.dll";
  EXPECT_FALSE(fs->RemoveFile(path));
  EXPECT_TRUE(fs->FileExists(path));
  ASSERT_TRUE(fs->GetAttributes(path).has_value());
  EXPECT_EQ(*fs->GetAttributes(path) & (kAttrReadOnly | kAttrHidden), kAttrReadOnly | kAttrHidden);

  EXPECT_TRUE(fs->SetAttributes(path, platform::kAttrNormal));
  EXPECT_EQ(*fs->GetAttributes(path) & (kAttrReadOnly | kAttrHidden | kAttrDirectory), 0u);
  EXPECT_TRUE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->FileExists(path));
  EXPECT_FALSE(fs->GetAttributes(path).has_value());
  EXPECT_FALSE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->SetAttributes(path, platform::kAttrNormal));
}

TEST_F(FileMutationContract, RemoveEmptyDirectoryTakesOnlyEmptyFolders) {
  world->MakeDir(u"A");
  world->MakeDir(u"A\\B");
  world->MakeFile(u"A\\B\\f.txt", 1, 0);
  world->MakeDir(u"Hidden", kAttrHidden);
  ASSERT_TRUE(fs->GetAttributes(root + u"A\\").has_value());  // a trailing separator is ignored
  EXPECT_TRUE(*fs->GetAttributes(root + u"A\\") & kAttrDirectory);
  EXPECT_FALSE(fs->RemoveEmptyDirectory(root + u"A"));
  EXPECT_FALSE(fs->RemoveEmptyDirectory(root + u"A\\B"));
  EXPECT_FALSE(fs->RemoveEmptyDirectory(root + u"A\\B\\f.txt"));  // not a folder
  EXPECT_FALSE(fs->RemoveFile(root + u"A\\B"));                  // not a file
  EXPECT_TRUE(fs->RemoveFile(root + u"A\\B\\f.txt"));
  EXPECT_TRUE(fs->RemoveEmptyDirectory(root + u"A\\B"));
  EXPECT_TRUE(fs->RemoveEmptyDirectory(root + u"A"));
  EXPECT_FALSE(fs->RemoveEmptyDirectory(root + u"A"));
  EXPECT_TRUE(fs->RemoveEmptyDirectory(root + u"Hidden"));
  EXPECT_FALSE(fs->DirectoryExists(root + u"Hidden"));
}

TEST_F(FileMutationContract, RenameMovesFilesAndFoldersButNeverOverwrites) {
  world->MakeDir(u"Firebird_RT_");
  world->MakeFile(u"Firebird_RT_\\fbclient.dll", 1, 0);
  world->MakeFile(u"taken.txt", 1, 0);
  EXPECT_TRUE(fs->Rename(root + u"Firebird_RT_", root + u"Firebird_RT__OLD"));
  EXPECT_FALSE(fs->DirectoryExists(root + u"Firebird_RT_"));
  EXPECT_TRUE(fs->FileExists(root + u"Firebird_RT__OLD\\fbclient.dll"));
  EXPECT_FALSE(fs->Rename(root + u"Firebird_RT__OLD\\fbclient.dll", root + u"taken.txt"));
  EXPECT_TRUE(fs->FileExists(root + u"Firebird_RT__OLD\\fbclient.dll"));
  EXPECT_FALSE(fs->Rename(root + u"missing", root + u"other"));
  EXPECT_TRUE(fs->Rename(root + u"taken.txt", root + u"moved.txt"));
  EXPECT_TRUE(fs->FileExists(root + u"moved.txt"));
}

TEST_F(FileMutationContract, FileHeldWithoutDeleteSharingStaysUntilReleased) {
  world->MakeFile(u"fbserver.exe", 1, 0);
  const std::u16string path = root + u"fbserver.exe";
  world->Hold(u"fbserver.exe");
  EXPECT_FALSE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->Rename(path, root + u"moved.exe"));
  EXPECT_TRUE(fs->SetAttributes(path, platform::kAttrNormal));
  EXPECT_TRUE(fs->FileExists(path));
  world->Release(u"fbserver.exe");
  EXPECT_TRUE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->FileExists(path));
}

TEST_F(FileMutationContract, ShellDeleteTakesTheWholeTree) {
  world->MakeDir(u"T");
  world->MakeFile(u"T\\fbclient.dll", 1, 0, kAttrReadOnly);
  world->MakeDir(u"T\\Cache", kAttrHidden);
  world->MakeFile(u"T\\Cache\\x.tmp", 1, 0, kAttrHidden | kAttrReadOnly);
  auto result = fs->ShellDelete(root + u"T", platform::kShellSilent | platform::kShellNoConfirmation);
  EXPECT_EQ(result.code, 0);
  EXPECT_FALSE(result.anyOperationsAborted);
  EXPECT_FALSE(fs->DirectoryExists(root + u"T"));
  EXPECT_NE(fs->ShellDelete(root + u"T", platform::kShellSilent | platform::kShellNoConfirmation).code, 0);
}

// What the checks of every written file rely on: a file is opened or made
// without cutting it, says where it really lies, how many names it has and
// whether it is a link; a folder is made one level at a time.
TEST_F(FileMutationContract, WritingOpensWithoutCuttingAndSaysWhatWasOpened) {
  using platform::WriteMode;
  const std::u16string dir = root + u"logs";
  const std::u16string path = dir + u"\\run.log";
  std::uint32_t error = 0;
  auto read = [&] { return fs->ReadWholeFile(path, error).value_or("<missing>"); };
  EXPECT_FALSE(fs->CreateFolder(dir + u"\\turno\\dia"));  // its parent is missing
  EXPECT_EQ(fs->OpenForWriting(path, WriteMode::Append, error), nullptr);
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(fs->CreateFolder(dir));
  EXPECT_TRUE(fs->CreateFolder(dir));  // already there
  EXPECT_TRUE(fs->DirectoryExists(dir));
  EXPECT_EQ(fs->FullPathName(dir + u"/turno/../run.log"), path);

  auto folder = fs->InspectEntry(dir, error);
  ASSERT_TRUE(folder.has_value()) << error;
  EXPECT_EQ(folder->finalPath.rfind(u"\\\\?\\", 0), 0u);
  EXPECT_EQ(folder->attributes & (kAttrDirectory | platform::kAttrReparsePoint), kAttrDirectory);
  for (const char* line : {"primeira\r\n", "segunda\r\n"}) {
    auto log = fs->OpenForWriting(path, WriteMode::Append, error);
    ASSERT_NE(log, nullptr) << error;
    auto facts = log->Facts(error);
    ASSERT_TRUE(facts.has_value()) << error;
    EXPECT_EQ(facts->finalPath, folder->finalPath + u"\\run.log");
    EXPECT_EQ(facts->links, 1u);
    EXPECT_EQ(facts->attributes & (kAttrDirectory | platform::kAttrReparsePoint), 0u);
    EXPECT_TRUE(log->Write(line, error));
  }
  EXPECT_EQ(read(), "primeira\r\nsegunda\r\n");
  {
    auto replaced = fs->OpenForWriting(path, WriteMode::Replace, error);
    ASSERT_NE(replaced, nullptr) << error;
    EXPECT_EQ(read(), "primeira\r\nsegunda\r\n");  // nothing cut on opening
    EXPECT_TRUE(replaced->Write("nova\r\n", error));
  }
  EXPECT_EQ(read(), "nova\r\n");
  EXPECT_EQ(fs->OpenForWriting(dir, WriteMode::Append, error), nullptr);  // a folder
  EXPECT_FALSE(fs->InspectEntry(dir + u"\\missing.log", error).has_value());
}

}  // namespace
