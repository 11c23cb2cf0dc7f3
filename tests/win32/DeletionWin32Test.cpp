// Deletion on the real file system. Wine cannot create junctions or
// symbolic links that Windows programs see as reparse points, so the link
// cases are tested against the fake OS in the native tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "files/Deletion.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

// The real file system, counting the deletion calls that reach it.
class CountingFileSystem final : public platform::win32::Win32FileSystem {
 public:
  bool RemoveFile(const std::u16string& path) override {
    ++removeCalls;
    return Win32FileSystem::RemoveFile(path);
  }
  int removeCalls = 0;
};

// Runs tests/fixtures/hold_file.exe on a file until the object goes.
class HeldFile {
 public:
  explicit HeldFile(const std::u16string& path) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe = self;
    exe = exe.substr(0, exe.find_last_of(L'\\')) + L"\\..\\fixtures\\hold_file.exe";
    std::wstring commandLine = L"\"" + exe + L"\" \"" + std::wstring(W(path)) + L"\"";

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    CreatePipe(&childIn, &input_, &inherit, 0);
    CreatePipe(&output_, &childOut, &inherit, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = childOut;
    PROCESS_INFORMATION pi{};
    started_ = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &si, &pi) != 0;
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!started_) return;
    process_ = pi.hProcess;
    CloseHandle(pi.hThread);
    char buffer[16] = {};
    DWORD read = 0;
    ready_ = ReadFile(output_, buffer, 5, &read, nullptr) && std::string(buffer, read) == "ready";
  }
  ~HeldFile() {
    CloseHandle(input_);  // end of input: the fixture lets go and ends
    if (process_ != nullptr) {
      WaitForSingleObject(process_, 10000);
      CloseHandle(process_);
    }
    CloseHandle(output_);
  }
  bool Ready() const { return started_ && ready_; }

 private:
  HANDLE input_ = nullptr, output_ = nullptr, process_ = nullptr;
  bool started_ = false, ready_ = false;
};

TEST(DeletionWin32, ReadOnlyFileIsDeleted) {
  ScratchFolder f;
  f.MakeFile(u"fbclient.dll", 10, 0, platform::kAttrReadOnly | platform::kAttrHidden);
  EXPECT_TRUE(DeleteFileRetry(f.Root() + u"fbclient.dll", 2));
  EXPECT_FALSE(platform::Files().FileExists(f.Root() + u"fbclient.dll"));
}

TEST(DeletionWin32, FileHeldByAnotherProcessIsNotDeleted) {
  ScratchFolder f;
  f.MakeFile(u"fbserver.exe", 10, 0);
  const std::u16string path = f.Root() + u"fbserver.exe";
  CountingFileSystem counting;
  platform::Platform areas = platform::Current();
  areas.files = &counting;
  platform::ScopedPlatform watched(areas);
  {
    HeldFile held(path);
    ASSERT_TRUE(held.Ready());
    EXPECT_FALSE(DeleteFileRetry(path, 2));
    EXPECT_EQ(counting.removeCalls, 2);
    EXPECT_TRUE(counting.FileExists(path));
  }
  EXPECT_TRUE(DeleteFileRetry(path, 2));  // once the holder has gone
  EXPECT_FALSE(counting.FileExists(path));
}

TEST(DeletionWin32, DeleteDirectoryTakesReadOnlyFilesAndHiddenFolders) {
  ScratchFolder f;
  f.MakeDir(u"Old");
  f.MakeFile(u"Old\\fbclient.dll", 10, 0, platform::kAttrReadOnly);
  f.MakeDir(u"Old\\bin");
  f.MakeFile(u"Old\\bin\\fbserver.exe", 10, 0, platform::kAttrReadOnly | platform::kAttrSystem);
  f.MakeDir(u"Old\\Cache", platform::kAttrHidden);
  f.MakeFile(u"Old\\Cache\\x.tmp", 10, 0, platform::kAttrReadOnly);
  f.MakeDir(u"Old\\Cache\\Deeper");
  f.MakeFile(u"Old\\Cache\\Deeper\\y.tmp", 10, 0);
  EXPECT_TRUE(DeleteDirectory(f.Root() + u"Old"));
  EXPECT_FALSE(platform::Files().DirectoryExists(f.Root() + u"Old"));
}

TEST(DeletionWin32, RemoveSubdirectoriesAndTheShell) {
  ScratchFolder f;
  f.MakeDir(u"A");
  f.MakeDir(u"A\\B");
  f.MakeDir(u"A\\B\\C", platform::kAttrHidden);
  EXPECT_EQ(RemoveSubdirectories(f.Root() + u"A", false), 2);
  EXPECT_EQ(RemoveSubdirectories(f.Root() + u"A", true), 1);
  EXPECT_FALSE(platform::Files().DirectoryExists(f.Root() + u"A"));

  f.MakeDir(u"S");
  f.MakeFile(u"S\\a.dll", 10, 0, platform::kAttrReadOnly);
  EXPECT_TRUE(ShellDeleteDirectory(f.Root() + u"S\\", false));
  EXPECT_FALSE(platform::Files().DirectoryExists(f.Root() + u"S"));
}

TEST(DeletionWin32, MissingTargetsGiveTheirDocumentedResults) {
  ScratchFolder f;
  const std::u16string missing = f.Root() + u"missing";
  EXPECT_TRUE(DeleteFileRetry(missing + u"\\x.dll", 2));
  EXPECT_EQ(DeleteFiles(missing, u"*.*", true, 0, true, 2, u"<"), 0);
  EXPECT_EQ(RemoveSubdirectories(missing, true), 0);
  EXPECT_FALSE(ShellDeleteDirectory(missing, false));
  EXPECT_TRUE(DeleteDirectory(missing));
}

}  // namespace
