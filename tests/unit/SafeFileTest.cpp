// Every file the tool writes is opened through OpenFileSafely: never written
// through a link, whatever someone prepared on the way.
#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "support/SafeFile.h"

namespace {

using platform::WriteMode;
using support::OpenFileSafely;
using support::SafeOpenFailure;

class SafeFileTest : public FakeTest {
 protected:
  void SetUp() override {
    os.files.AddFileWithContent(u"C:\\Windows\\win.ini", "[fonts]\r\n");
    os.files.AddDirectory(u"C:\\Windows\\System32");
  }
  // Writes `text` to `path` as the log does; the refusal or error, or "".
  std::u16string Write(const std::u16string& path, WriteMode mode = WriteMode::Append, bool createFolders = true) {
    SafeOpenFailure failure;
    auto file = OpenFileSafely(os.files, path, mode, createFolders, failure);
    std::uint32_t error = 0;
    if (file && file->Write("linha\r\n", error)) return u"";
    return failure.refusal.empty() ? u"erro " + platform::Digits(failure.error ? failure.error : error, 0)
                                   : failure.refusal;
  }
  std::string Bytes(const std::u16string& path) {
    std::uint32_t error = 0;
    return os.files.ReadWholeFile(path, error).value_or("<missing>");
  }
};

TEST_F(SafeFileTest, PlainPathsAreWrittenAndMissingFoldersMade) {
  struct Case {
    const char16_t* asked;
    const char16_t* lands;  // where the bytes must be
  } cases[] = {
      {u"C:\\ProgramData\\fbsweep\\turno\\fbsweep.log", u"C:\\ProgramData\\fbsweep\\turno\\fbsweep.log"},
      {u"c:\\programdata/FBSWEEP\\..\\fbsweep\\outro.log", u"C:\\ProgramData\\fbsweep\\outro.log"},  // case, "/", ".."
      {u"relativo.log", u"C:\\Work\\relativo.log"},
      {u"\\\\logs01\\fbsweep$\\CAIXA-07.log", u"\\\\logs01\\fbsweep$\\CAIXA-07.log"},  // the Group Policy recipe
      {u"\\\\logs01\\fbsweep$\\turno\\CAIXA-07.log", u"\\\\logs01\\fbsweep$\\turno\\CAIXA-07.log"},
  };
  os.files.AddDirectory(u"C:\\Work");
  os.files.currentDirectory = u"C:\\Work";
  os.files.AddDirectory(u"\\\\logs01\\fbsweep$");
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.asked));
    EXPECT_EQ(Write(c.asked), u"");
    EXPECT_EQ(Bytes(c.lands), "linha\r\n");
    os.files.RemoveFile(c.lands);
  }
}

TEST_F(SafeFileTest, LinksAndHardLinksAreRefusedAndTheirTargetsLeftAlone) {
  // As on Windows: links that open as themselves.
  os.files.AddFileLink(u"C:\\logs\\win.log", u"C:\\Windows\\win.ini");
  os.files.AddLink(u"C:\\logs\\jdir", u"C:\\Windows");
  // As under Wine: Unix links, seen only through the final path.
  os.files.AddSeamlessLink(u"C:\\logs\\unix.log", u"C:\\Windows\\win.ini");
  os.files.AddSeamlessLink(u"C:\\logs\\unixdir", u"C:\\Windows");
  os.files.AddFileWithContent(u"C:\\logs\\hard.log", "[fonts]\r\n").links = 2;
  struct Case {
    const char16_t* path;
    const char16_t* refusal;
  } cases[] = {
      {u"C:\\logs\\win.log", u"o arquivo \u00E9 um link (marca 0xA000000C)"},
      {u"C:\\logs\\unix.log", u"o arquivo leva a C:\\Windows\\win.ini"},
      {u"C:\\logs\\hard.log", u"o arquivo tem 2 nomes (link f\u00EDsico)"},
      {u"C:\\logs\\jdir\\System32\\evil.log", u"a pasta C:\\logs\\jdir \u00E9 um link (marca 0xA0000003)"},
      {u"C:\\logs\\unixdir\\System32\\evil.log", u"a pasta C:\\logs\\unixdir leva a C:\\Windows"},
      {u"C:\\logs\\unixdir\\novo\\evil.log", u"a pasta C:\\logs\\unixdir leva a C:\\Windows"},
  };
  for (WriteMode mode : {WriteMode::Append, WriteMode::Replace}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(platform::ToUtf8(c.path));
      EXPECT_EQ(Write(c.path, mode), c.refusal);
    }
  }
  EXPECT_EQ(Bytes(u"C:\\Windows\\win.ini"), "[fonts]\r\n");
  EXPECT_EQ(Bytes(u"C:\\logs\\hard.log"), "[fonts]\r\n");
  EXPECT_EQ(os.files.Find(u"C:\\Windows\\System32\\evil.log"), nullptr);
  EXPECT_EQ(os.files.Find(u"C:\\Windows\\novo"), nullptr);  // no folder made through the link either
}

// Deduplication and cloud files put reparse points on ordinary files and
// folders: only a name surrogate leads elsewhere, and a reparse point whose
// tag could not be read is taken for one.
TEST_F(SafeFileTest, OnlyNameSurrogatesAreLinks) {
  struct Case {
    const char* name;
    std::uint32_t tag;
    bool folder;  // the reparse point is on the log's folder, not the log
    std::u16string refusal;
  } cases[] = {
      {"a deduplicated log", 0x80000013, false, u""},       // IO_REPARSE_TAG_DEDUP
      {"a cloud placeholder log", 0x9000001A, false, u""},  // IO_REPARSE_TAG_CLOUD_6
      {"a folder of cloud files", 0x9000701A, true, u""},   // IO_REPARSE_TAG_CLOUD_7
      {"a symbolic link's tag", 0xA000000C, false, u"o arquivo \u00E9 um link (marca 0xA000000C)"},
      {"an unreadable tag", 0, false, u"o arquivo \u00E9 um link"},
      {"a folder with a mount point's tag", 0xA0000003, true, u"a pasta C:\\dedup \u00E9 um link (marca 0xA0000003)"},
  };
  for (WriteMode mode : {WriteMode::Append, WriteMode::Replace}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      os.files.AddDirectory(u"C:\\dedup");
      auto& log = os.files.AddFileWithContent(u"C:\\dedup\\turno.log", "antes\r\n");
      auto& marked = c.folder ? *os.files.Find(u"C:\\dedup") : log;
      marked.data.attributes |= platform::kAttrReparsePoint;
      marked.reparseTag = c.tag;
      EXPECT_EQ(Write(u"C:\\dedup\\turno.log", mode), c.refusal);
      EXPECT_EQ(Bytes(u"C:\\dedup\\turno.log"), !c.refusal.empty()          ? "antes\r\n"
                                                : mode == WriteMode::Append ? "antes\r\nlinha\r\n"
                                                                            : "linha\r\n");
      marked.data.attributes &= ~platform::kAttrReparsePoint;
      os.files.RemoveFile(u"C:\\dedup\\turno.log");
    }
  }
}

TEST_F(SafeFileTest, WhatWindowsRefusesComesBackAsItsError) {
  os.files.AddFile(u"C:\\logs\\plain");
  os.files.writeErrors[u"C:\\LOGS\\LOCKED.LOG"] = 32;
  EXPECT_EQ(Write(u"C:\\logs\\locked.log"), u"erro 32");
  EXPECT_EQ(Write(u"C:\\logs\\plain\\x.log"), u"C:\\logs\\plain n\u00E3o \u00E9 uma pasta");
  EXPECT_EQ(Write(u"C:\\missing\\x.log", WriteMode::Replace, false), u"erro 3");  // nothing made without asking
  EXPECT_EQ(os.files.Find(u"C:\\missing"), nullptr);
  EXPECT_EQ(Write(u"C:\\logs\\"), u"erro 123");  // no file name
}

TEST_F(SafeFileTest, AFolderSwappedForALinkAfterItsCheckGetsNothingAndKeepsNothing) {
  // Another program renames the checked folder away and leaves a junction
  // to System32 at its name, between its check and the next step.
  struct Case {
    const char16_t* folder;  // swapped once it is checked
    const char16_t* path;
    const char16_t* refusal;
    const char16_t* movedTo;
  } cases[] = {
      {u"C:\\logs\\a", u"C:\\logs\\a\\evil.log", u"o arquivo leva a C:\\logs\\a-movida\\evil.log",
       u"C:\\logs\\a-movida"},
      {u"C:\\logs\\b", u"C:\\logs\\b\\dia\\evil.log", u"a pasta C:\\logs\\b\\dia leva a C:\\logs\\b-movida\\dia",
       u"C:\\logs\\b-movida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    os.files.AddDirectory(c.folder);
    bool swapped = false;
    os.files.onFolderOpened = [&](const std::u16string& folder) {
      if (swapped || folder != c.folder) return;
      swapped = os.files.Rename(c.folder, c.movedTo);
      os.files.AddLink(c.folder, u"C:\\Windows\\System32");
    };
    EXPECT_EQ(Write(c.path), c.refusal);
    EXPECT_TRUE(swapped);
    // Nothing was made through the link, and what was made where the
    // folder went is gone again.
    EXPECT_TRUE(os.files.Find(u"C:\\Windows\\System32")->children.empty());
    EXPECT_EQ(os.files.Find(std::u16string(c.movedTo) + u"\\evil.log"), nullptr);
  }
}

}  // namespace
