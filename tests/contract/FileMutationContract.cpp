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
  EXPECT_FALSE(fs->RemoveFile(root + u"A\\B"));                   // not a file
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
  EXPECT_FALSE(fs->OpensForDelete(path));  // what a preview asks instead of deleting
  EXPECT_FALSE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->Rename(path, root + u"moved.exe"));
  EXPECT_TRUE(fs->SetAttributes(path, platform::kAttrNormal));
  EXPECT_TRUE(fs->FileExists(path));
  world->Release(u"fbserver.exe");
  EXPECT_TRUE(fs->OpensForDelete(path));
  EXPECT_TRUE(fs->FileExists(path));  // asking deleted nothing
  EXPECT_TRUE(fs->RemoveFile(path));
  EXPECT_FALSE(fs->FileExists(path));
  EXPECT_FALSE(fs->OpensForDelete(path));
}

TEST_F(FileMutationContract, DeleteAccessOpensFoldersAndReadOnlyFilesAndChangesNothing) {
  world->MakeDir(u"Firebird_RT_30");
  world->MakeDir(u"Firebird_RT_30\\data");
  world->MakeFile(u"Firebird_RT_30\\fbclient.dll", 3, 0, kAttrReadOnly | kAttrHidden);
  EXPECT_TRUE(fs->OpensForDelete(root + u"Firebird_RT_30"));
  EXPECT_TRUE(fs->OpensForDelete(root + u"Firebird_RT_30\\"));
  EXPECT_TRUE(fs->OpensForDelete(root + u"Firebird_RT_30\\data"));
  // DeleteFileW still refuses it for its read-only attribute, which the
  // attributes tell; the open is about handles and security.
  EXPECT_TRUE(fs->OpensForDelete(root + u"Firebird_RT_30\\fbclient.dll"));
  EXPECT_EQ(*fs->GetAttributes(root + u"Firebird_RT_30\\fbclient.dll") & (kAttrReadOnly | kAttrHidden),
            kAttrReadOnly | kAttrHidden);
  EXPECT_TRUE(fs->DirectoryExists(root + u"Firebird_RT_30\\data"));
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

// The folder `path` (absolute), reached one level at a time from its
// volume's root, each level opened from the one above it.
std::unique_ptr<platform::OpenFolder> Reach(platform::FileSystem& fs, const std::u16string& path, bool create,
                                            std::uint32_t& error) {
  std::vector<std::u16string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(u'\\', at);
    if (end == std::u16string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  auto folder = fs.OpenVolumeRoot(parts[0] + u"\\", error);
  for (size_t i = 1; i < parts.size() && folder; ++i) folder = folder->OpenSubfolder(parts[i], create, error);
  return folder;
}

// What the checks of every written file rely on: a folder is opened or made
// one level at a time from the one above it, a file in it is opened or made
// without cutting it, and each says where it really lies, how many names it
// has and whether it is a link.
TEST_F(FileMutationContract, WritingOpensWithoutCuttingAndSaysWhatWasOpened) {
  using platform::FileOpening;
  using platform::WriteMode;
  const std::u16string dir = root + u"logs";
  const std::u16string path = dir + u"\\run.log";
  std::uint32_t error = 0;
  auto read = [&] { return fs->ReadWholeFile(path, error).value_or("<missing>"); };
  EXPECT_EQ(Reach(*fs, dir + u"\\turno", false, error), nullptr);  // nothing made without asking
  EXPECT_NE(error, 0u);
  EXPECT_FALSE(fs->DirectoryExists(dir));
  EXPECT_NE(Reach(*fs, dir, true, error), nullptr) << error;
  auto folder = Reach(*fs, dir, true, error);  // already there
  ASSERT_NE(folder, nullptr) << error;
  EXPECT_TRUE(fs->DirectoryExists(dir));
  EXPECT_EQ(fs->FullPathName(dir + u"/turno/../run.log"), path);

  auto facts = folder->Facts(error);
  ASSERT_TRUE(facts.has_value()) << error;
  const std::u16string where = facts->finalPath;
  EXPECT_EQ(where.rfind(u"\\\\?\\", 0), 0u);
  EXPECT_EQ(facts->attributes & (kAttrDirectory | platform::kAttrReparsePoint), kAttrDirectory);
  for (bool first : {true, false}) {
    auto log = folder->OpenFile(u"run.log", FileOpening::ExistingOrNew, WriteMode::Append, error);
    ASSERT_NE(log, nullptr) << error;
    EXPECT_EQ(log->Created(), first);
    auto opened = log->Facts(error);
    ASSERT_TRUE(opened.has_value()) << error;
    EXPECT_EQ(opened->finalPath, where + u"\\run.log");
    EXPECT_EQ(opened->links, 1u);
    EXPECT_EQ(opened->attributes & (kAttrDirectory | platform::kAttrReparsePoint), 0u);
    EXPECT_TRUE(log->Write(first ? "primeira\r\n" : "segunda\r\n", error));
  }
  EXPECT_EQ(read(), "primeira\r\nsegunda\r\n");
  {
    auto replaced = folder->OpenFile(u"run.log", FileOpening::ExistingOrNew, WriteMode::Replace, error);
    ASSERT_NE(replaced, nullptr) << error;
    EXPECT_EQ(read(), "primeira\r\nsegunda\r\n");  // nothing cut on opening
    EXPECT_TRUE(replaced->Write("nova\r\n", error));
  }
  EXPECT_EQ(read(), "nova\r\n");
  // A name already taken is never made new, whatever holds it.
  EXPECT_EQ(folder->OpenFile(u"run.log", FileOpening::NewOnly, WriteMode::Replace, error), nullptr);
  EXPECT_EQ(error, 183u);  // ERROR_ALREADY_EXISTS
  EXPECT_EQ(read(), "nova\r\n");
  // A file of that name is no folder, and no folder is made in its place.
  if (auto notFolder = folder->OpenSubfolder(u"run.log", true, error)) {
    EXPECT_EQ(notFolder->Facts(error)->attributes & kAttrDirectory, 0u);
  }
  EXPECT_FALSE(fs->DirectoryExists(path));
  ASSERT_NE(folder->OpenSubfolder(u"turno", true, error), nullptr) << error;
  EXPECT_EQ(folder->OpenFile(u"turno", FileOpening::ExistingOrNew, WriteMode::Append, error), nullptr);  // a folder
  EXPECT_FALSE(folder->InspectEntry(u"missing.log", error).has_value());
  EXPECT_TRUE(folder->InspectEntry(u"run.log", error).has_value());
}

// What the report file relies on: a new file given its final name through
// its own handle, replacing a file in one step but neither a folder nor a
// held file; and one deleted through its handle.
TEST_F(FileMutationContract, AMoveThroughTheHandleReplacesAFileButNeitherAFolderNorAHeldFile) {
  using platform::FileOpening;
  using platform::WriteMode;
  world->MakeDir(u"share");
  world->MakeDir(u"share\\dir.json");
  const std::u16string target = root + u"share\\CAIXA-07.json";
  std::uint32_t error = 0;
  auto folder = Reach(*fs, root + u"share", false, error);
  ASSERT_NE(folder, nullptr) << error;
  auto make = [&](const std::u16string& name, const std::string& bytes) {
    auto file = folder->OpenFile(name, FileOpening::NewOnly, WriteMode::Replace, error);
    EXPECT_NE(file, nullptr) << error;
    if (file) {
      EXPECT_TRUE(file->Write(bytes, error));
    }
    return file;
  };
  make(u"CAIXA-07.json", "old").reset();
  {
    auto temporary = make(u"CAIXA-07.json.1.tmp", "new");
    ASSERT_TRUE(temporary->MoveOver(u"CAIXA-07.json", error)) << error;
    EXPECT_EQ(temporary->Facts(error)->finalPath.substr(temporary->Facts(error)->finalPath.size() - 14),
              u"\\CAIXA-07.json");
  }
  EXPECT_EQ(fs->ReadWholeFile(target, error).value_or(""), "new");
  EXPECT_FALSE(fs->FileExists(target + u".1.tmp"));

  auto temporary = make(u"CAIXA-07.json.2.tmp", "x");
  EXPECT_FALSE(temporary->MoveOver(u"dir.json", error));
  EXPECT_NE(error, 0u);
  world->Hold(u"share\\CAIXA-07.json");
  EXPECT_FALSE(temporary->MoveOver(u"CAIXA-07.json", error));
  world->Release(u"share\\CAIXA-07.json");
  EXPECT_EQ(fs->ReadWholeFile(target, error).value_or(""), "new");
  EXPECT_TRUE(fs->FileExists(target + u".2.tmp"));
  EXPECT_TRUE(temporary->Discard(error)) << error;
  temporary.reset();
  EXPECT_FALSE(fs->FileExists(target + u".2.tmp"));
  EXPECT_TRUE(fs->DirectoryExists(root + u"share\\dir.json"));
}

}  // namespace
