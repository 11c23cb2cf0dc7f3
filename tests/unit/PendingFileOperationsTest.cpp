// What only a restart finishes: Windows' pending deletions and renames, read
// as Windows stores them, and how a preview and a report say them apart from
// a file a program merely holds.
#include <string>
#include <vector>

#include "TestFake.h"
#include "files/PendingFileOperations.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

// Both the seeded values and the refused read in the last test go through this key, so the two
// must keep naming the same place.
constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::uint32_t kRegMultiSz = 7;

// A REG_MULTI_SZ as Windows writes it: each text with its NUL, then one
// more NUL. An empty text (a deletion's target) is a NUL alone.
std::vector<std::uint8_t> MultiSz(const std::vector<std::u16string>& texts) {
  std::vector<std::uint8_t> data;
  // Low byte first, as UTF-16 lies in the registry: 'a' becomes 61 00.
  auto put = [&data](char16_t c) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  };
  for (const std::u16string& text : texts) {
    for (char16_t c : text) put(c);
    put(0);
  }
  put(0);
  return data;
}

// Flattens the list into one string, so a single comparison checks count, order and content. An
// operation without newPath is a deletion and prints as "C:\a;", a rename as "C:\a -> C:\b;", and
// an empty list as "".
std::string Describe(const std::vector<PendingFileOperation>& operations) {
  std::string text;
  for (const PendingFileOperation& operation : operations) {
    text += platform::ToUtf8(operation.path) + (operation.newPath ? " -> " + platform::ToUtf8(*operation.newPath) : "");
    text += ";";
  }
  return text;
}

TEST(PendingFileOperations, ReadsPairsAsWindowsStoresThem) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    const char* expected;
  };
  std::vector<std::uint8_t> odd = MultiSz({u"\\??\\C:\\a", u""});
  // Half a UTF-16 unit after a complete list: it must add no operation and not disturb the one
  // before it.
  odd.push_back(0x41);
  std::vector<std::uint8_t> unended = MultiSz({u"\\??\\C:\\a", u"\\??\\C:\\b"});
  // Four bytes are two UTF-16 units, so the data now stops right after the b of the target.
  unended.resize(unended.size() - 4);  // neither the target's NUL nor the list's
  const Case cases[] = {
      {"a deletion: an empty target", MultiSz({u"\\??\\C:\\Fb\\bin\\fbclient.dll", u""}), "C:\\Fb\\bin\\fbclient.dll;"},
      {"deletions one after another, the empty targets not taken for the list's end",
       MultiSz({u"\\??\\C:\\Fb\\a.dll", u"", u"\\??\\C:\\Fb\\b.dll", u""}), "C:\\Fb\\a.dll;C:\\Fb\\b.dll;"},
      {"a rename that replaces: \"!\" before the target",
       MultiSz({u"\\??\\C:\\Fb\\x.tmp", u"!\\??\\C:\\Fb\\x.dll", u"\\??\\C:\\Fb\\y", u"\\??\\C:\\Fb\\z"}),
       "C:\\Fb\\x.tmp -> C:\\Fb\\x.dll;C:\\Fb\\y -> C:\\Fb\\z;"},
      {"a share and the Win32 long form", MultiSz({u"\\??\\UNC\\srv\\s\\f", u"", u"\\\\?\\D:\\g", u"D:\\h"}),
       "\\\\srv\\s\\f;D:\\g -> D:\\h;"},
      {"nothing", {}, ""},
      {"only the list's end", MultiSz({}), ""},
      {"an odd last byte is no character", odd, "C:\\a;"},
      {"cut short before its NULs", unended, "C:\\a -> C:\\b;"},
      {"a source without its target", MultiSz({u"\\??\\C:\\a"}), "C:\\a;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(ParsePendingFileOperations(c.data)), c.expected) << c.what;
}

class RestartPendingTest : public FakeTest {
 protected:
  // Ends in a backslash, so tests append relative names directly. It lies under the ProgramFiles
  // value that SetUp gives.
  const std::u16string fb = u"C:\\Program Files\\Firebird\\Fb3\\";
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
    os.environment.Set(u"SystemRoot", u"C:\\Windows");
    os.environment.Set(u"COMPUTERNAME", u"CAIXA-01");
    os.files.AddFile(fb + u"bin\\fbclient.dll");
  }
  // The texts alternate source and target; an empty target asks for a deletion.
  void Pending(const std::u16string& value, const std::vector<std::u16string>& texts) {
    os.registry.SetValue(platform::kHkeyLocalMachine, kSessionManager, value, kRegMultiSz, MultiSz(texts));
  }
  // output and json hold the same console text, in UTF-16 and in UTF-8; json is filled even when
  // the run was not asked for JSON.
  struct Result {
    int exit;
    std::u16string output;
    std::string json;
  };
  // Clears both console streams first, so a test can run several times and compare each run alone.
  // Files and registry stay as the test left them.
  Result Run(std::vector<std::u16string> args) {
    os.console.output.clear();
    os.console.error.clear();
    // The version comes from a fixed callback, which lets the report's toolVersion be compared
    // literally.
    const int exit = RunFromCommandLine(args, [] { return std::optional<std::u16string>(u"1.1.0.23-g1a2b3c4"); });
    return {exit, os.console.output, platform::ToUtf8(os.console.output)};
  }
};

TEST_F(RestartPendingTest, APreviewSaysWhatARestartFinishesInTheRunsFoldersAndKeepsItsExitCode) {
  // Taken while no operation is pending, as the baseline for the later output and exit codes.
  const Result before = Run({u"--plan"});
  // An uninstaller left its client library to the restart; a rename into
  // the folder waits too; what other programs left elsewhere is not ours.
  Pending(u"PendingFileRenameOperations", {u"\\??\\C:\\Windows\\Temp\\setup.tmp", u"",
                                           u"\\??\\C:\\Program Files\\Firebird\\Fb3\\bin\\fbclient.dll", u""});
  // Only the target lies in the run's folder, and in capitals: the match must look at newPath too
  // and ignore case, while the text keeps the case as stored.
  Pending(u"PendingFileRenameOperations2",
          {u"\\??\\C:\\Windows\\Temp\\new.dll", u"!\\??\\C:\\PROGRAM FILES\\FIREBIRD\\FB3\\bin\\gds32.dll"});

  const Result plan = Run({u"--plan"});
  EXPECT_EQ(plan.exit, before.exit);
  // Full equality also shows that setup.tmp goes unmentioned and that the new lines come last, the
  // first value's before the second's.
  EXPECT_EQ(plan.output,
            before.output + platform::FromUtf8("[PLANEJADO] Reinício pendente: o Windows exclui C:\\Program "
                                               "Files\\Firebird\\Fb3\\bin\\fbclient.dll ao reiniciar\r\n"
                                               "[PLANEJADO] Reinício pendente: o Windows renomeia "
                                               "C:\\Windows\\Temp\\new.dll para C:\\PROGRAM "
                                               "FILES\\FIREBIRD\\FB3\\bin\\gds32.dll ao reiniciar\r\n"));

  const Result json = Run({u"--plan", u"--json"});
  EXPECT_EQ(json.exit, before.exit);
  for (const char* part : {R"("tool": "fbsweep",)", R"("toolVersion": "1.1.0.23-g1a2b3c4",)",
                           R"("restartPending": [
    {
      "path": "C:\\Program Files\\Firebird\\Fb3\\bin\\fbclient.dll",
      "operation": "delete",
      "newPath": null
    },
    {
      "path": "C:\\Windows\\Temp\\new.dll",
      "operation": "rename",
      "newPath": "C:\\PROGRAM FILES\\FIREBIRD\\FB3\\bin\\gds32.dll"
    }
  ],)"}) {
    EXPECT_NE(json.json.find(part), std::string::npos) << part << "\n" << json.json;
  }
  // Searched by bare name, since the JSON doubles the backslashes of a full path.
  EXPECT_EQ(json.json.find("setup.tmp"), std::string::npos);
}

TEST_F(RestartPendingTest, ARunKeepsItsConsoleAndExitCodeAndOnlyItsReportSaysIt) {
  Pending(u"PendingFileRenameOperations", {u"\\??\\C:\\Program Files\\Firebird\\Fb3\\bin\\fbclient.dll", u""});
  const Result plain = Run({});
  EXPECT_EQ(plain.exit, 0);
  // "Rein" stops before the accented letter of "Reinício", enough to catch the preview's line.
  EXPECT_EQ(plain.output.find(u"Rein"), std::u16string::npos);

  const Result json = Run({u"--json"});
  EXPECT_EQ(json.exit, 0);
  EXPECT_NE(json.json.find(R"("operation": "delete")"), std::string::npos) << json.json;
  // Run cleared the error stream too, so this covers the JSON run alone.
  EXPECT_EQ(os.console.error.find(u"Rein"), std::u16string::npos);
}

TEST_F(RestartPendingTest, AFileAProgramHoldsIsNoRestartAndAnUnreadableListIsNoAnswer) {
  // Held open by the till's program, with nothing left to Windows: a
  // restart does not remove it, so nothing says one is pending.
  os.files.AddFile(fb + u"bin\\fbembed.dll").locked = true;
  // An empty array with a complete search is a definite "nothing pending", unlike the refused read
  // at the end of this test.
  Result json = Run({u"--plan", u"--json"});
  EXPECT_NE(json.json.find(R"("restartPending": [],)"), std::string::npos) << json.json;
  EXPECT_NE(json.json.find(R"("remainsSearch": "complete")"), std::string::npos) << json.json;

  // A value of another type is nothing Windows would do.
  os.registry.SetString(platform::kHkeyLocalMachine, kSessionManager, u"PendingFileRenameOperations",
                        u"\\??\\C:\\Program Files\\Firebird\\Fb3\\bin\\fbclient.dll");
  // Same value name and a path inside the run's folder, so only the type can keep it out of the
  // list.
  json = Run({u"--plan", u"--json"});
  EXPECT_NE(json.json.find(R"("restartPending": [],)"), std::string::npos) << json.json;

  // A key that cannot be read leaves the answer open.
  os.registry.AddKey(platform::kHkeyLocalMachine, kSessionManager)
      .refusedAccess.push_back(platform::kKeyQueryValue | platform::kKeyWow64_64Key);
  json = Run({u"--plan", u"--json"});
  // A refused read must not pass for an empty list: the exit code is 1 and the report names the
  // part it could not answer.
  EXPECT_EQ(json.exit, 1);
  EXPECT_NE(json.json.find(R"("part": "pendingFileOperations")"), std::string::npos) << json.json;
}

}  // namespace
