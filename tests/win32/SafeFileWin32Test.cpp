// Every file the tool writes, on the real file system: never through a link.
// Under Wine, links are Unix symbolic links in the prefix, which a Windows
// program cannot make (CreateSymbolicLinkW succeeds and makes nothing), so
// scripts/test.sh prepares them; a hard link this test makes itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"
#include "platform/win32/Handles.h"
#include "support/SafeFile.h"

namespace {

using platform::WriteMode;
using platform::win32::W;

// What writing `path` as the log does comes to: "" or the refusal, or the error.
std::u16string Write(const std::u16string& path) {
  support::SafeOpenFailure failure;
  auto file = support::OpenFileSafely(platform::Files(), path, WriteMode::Append, true, failure);
  std::uint32_t error = 0;
  if (file && file->Write("linha\r\n", error)) return u"";
  if (!failure.refusal.empty()) return failure.refusal;
  return u"erro " + platform::Digits(failure.error ? failure.error : error, 0);
}

std::string Bytes(const std::u16string& path) {
  std::uint32_t error = 0;
  return platform::Files().ReadWholeFile(path, error).value_or("<missing>");
}

TEST(SafeFileWin32, APlainLogIsWrittenInFoldersMadeOneByOne) {
  ScratchFolder scratch;
  const std::u16string path = scratch.Root() + u"fbsweep\\turno\\fbsweep.log";
  EXPECT_EQ(Write(path), u"");
  EXPECT_EQ(Write(path), u"");
  EXPECT_EQ(Bytes(path), "linha\r\nlinha\r\n");
}

TEST(SafeFileWin32, AHardLinkToAnotherFileIsRefused) {
  ScratchFolder scratch;
  const std::u16string target = scratch.Root() + u"win.ini";
  const std::u16string log = scratch.Root() + u"fbsweep.log";
  scratch.MakeFile(u"win.ini", 0, 0);
  ASSERT_TRUE(CreateHardLinkW(W(log), W(target), nullptr)) << GetLastError();
  EXPECT_EQ(Write(log), u"o arquivo tem 2 nomes (link f\u00EDsico)");
  EXPECT_EQ(Bytes(target), "");
}

// Made by scripts/test.sh in the prefix: C:\fbsweep-links\ holding
// victim\target.ini ("[fonts]"), file.log -> victim\target.ini and
// dir -> victim.
TEST(SafeFileWin32, SymbolicLinksAtTheFileAndOnTheWayAreRefused) {
  const std::u16string links = u"C:\\fbsweep-links\\";
  if (!platform::Files().DirectoryExists(links)) GTEST_SKIP() << "needs the links scripts/test.sh makes";
  EXPECT_EQ(Write(links + u"file.log"), u"o arquivo leva a C:\\fbsweep-links\\victim\\target.ini");
  EXPECT_EQ(Write(links + u"dir\\System32\\evil.log"),
            u"a pasta C:\\fbsweep-links\\dir leva a C:\\fbsweep-links\\victim");
  EXPECT_EQ(Write(links + u"dir\\evil.log"), u"a pasta C:\\fbsweep-links\\dir leva a C:\\fbsweep-links\\victim");
  EXPECT_EQ(Bytes(links + u"victim\\target.ini"), "[fonts]\r\n");
  EXPECT_FALSE(platform::Files().DirectoryExists(links + u"victim\\System32"));
  EXPECT_FALSE(platform::Files().FileExists(links + u"victim\\evil.log"));
}

}  // namespace
