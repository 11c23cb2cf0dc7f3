// Files the operator names: the report put in place whole (--report), and
// the log in the Configuration Manager viewers' form (--cmtrace).
#include <regex>

#include "TestFake.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"
#include "support/WholeFileWrite.h"
#include "support/OperatorLog.h"

namespace {

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

// Every file name under `folder`.
std::vector<std::u16string> Names(platform::fake::FakeFileSystem& files, const std::u16string& folder) {
  std::vector<std::u16string> names;
  auto search = files.FindFirst(folder + u"\\*");
  platform::FindData entry;
  while (search && search->Next(entry)) {
    if (entry.name != u"." && entry.name != u"..") names.push_back(entry.name);
  }
  return names;
}

class WholeFileWriteTest : public FakeTest {
 protected:
  std::string Text(const std::u16string& path) {
    std::uint32_t error = 0;
    return os.files.ReadWholeFile(path, error).value_or("<missing>");
  }
  // The refusal, or "erro N", or "" when the file was put in place.
  std::u16string Write(platform::fake::FakeWindows& machine, const std::u16string& path, const std::string& bytes) {
    support::SafeOpenFailure failure;
    if (support::WriteFileWhole(machine.files, machine.environment, path, bytes, failure)) return u"";
    return failure.refusal.empty() ? u"erro " + platform::Digits(failure.error, 0) : failure.refusal;
  }
};

TEST_F(WholeFileWriteTest, PutsTheWholeFileInPlaceAndLeavesNoTemporaryFile) {
  os.files.AddDirectory(u"C:\\Windows");
  EXPECT_EQ(Write(os, u"C:\\share\\CAIXA-07.json", "{\"a\":1}\n"), u"");  // the folder is made
  EXPECT_EQ(Write(os, u"C:\\share\\CAIXA-07.json", "{\"a\":2}\n"), u"");  // replaces the older one
  EXPECT_EQ(Text(u"C:\\share\\CAIXA-07.json"), "{\"a\":2}\n");
  EXPECT_EQ(Names(os.files, u"C:\\share"), std::vector<std::u16string>{u"CAIXA-07.json"});
  // The move, not a write, is what touches the target.
  EXPECT_EQ(os.files.PathsOf(u"MoveOver").size(), 2u);
}

TEST_F(WholeFileWriteTest, RefusesWhatMustNotOrCannotBeReplacedAndCleansUp) {
  struct Case {
    const char* name;
    std::function<void(platform::fake::FakeFileSystem&)> prepare;
    std::u16string said;
  } cases[] = {
      {"a link at the target", [](auto& f) { f.AddFileLink(u"C:\\share\\r.json", u"C:\\Windows\\win.ini"); },
       u"o arquivo \u00E9 um link (marca 0xA000000C)"},
      {"a hard link at the target",
       [](auto& f) { f.AddFileWithContent(u"C:\\share\\r.json", "[fonts]\r\n").links = 2; },
       u"o arquivo tem 2 nomes (link f\u00EDsico)"},
      {"a folder at the target", [](auto& f) { f.AddDirectory(u"C:\\share\\r.json"); }, u"erro 5"},
      {"a held target", [](auto& f) { f.AddFileWithContent(u"C:\\share\\r.json", "[fonts]\r\n").locked = true; },
       u"erro 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeWindows machine;
    machine.files.AddFileWithContent(u"C:\\Windows\\win.ini", "[fonts]\r\n");
    machine.files.AddDirectory(u"C:\\share");
    c.prepare(machine.files);
    const auto before = Names(machine.files, u"C:\\share");
    EXPECT_EQ(Write(machine, u"C:\\share\\r.json", "new"), c.said);
    EXPECT_EQ(Names(machine.files, u"C:\\share"), before);
    std::uint32_t error = 0;
    EXPECT_EQ(machine.files.ReadWholeFile(u"C:\\Windows\\win.ini", error).value_or(""), "[fonts]\r\n");
  }
}

// On a deduplicated volume (or in a synced cloud folder) the report, the
// fleet's page and its history carry a reparse point that is no link: they
// are replaced like any other file.
TEST_F(WholeFileWriteTest, ADeduplicatedReportIsReplaced) {
  auto& old = os.files.AddFileWithContent(u"C:\\share\\r.json", "{\"a\":1}\n");
  old.data.attributes |= platform::kAttrReparsePoint;
  old.reparseTag = 0x80000013;  // IO_REPARSE_TAG_DEDUP
  EXPECT_EQ(Write(os, u"C:\\share\\r.json", "{\"a\":2}\n"), u"");
  EXPECT_EQ(Text(u"C:\\share\\r.json"), "{\"a\":2}\n");
  EXPECT_EQ(Names(os.files, u"C:\\share"), std::vector<std::u16string>{u"r.json"});
}

TEST_F(WholeFileWriteTest, TheTemporaryFileIsNewUnderANameNoOneChoseAndNeverOneThatIsThere) {
  // The fake's generator counts up, so every name a write could draw is
  // known: each is taken by a plain file (a link would do the same).
  const std::u16string drawn[] = {
      u"r.json.101112131415161718191a1b1c1d1e1f.tmp",
      u"r.json.202122232425262728292a2b2c2d2e2f.tmp",
      u"r.json.303132333435363738393a3b3c3d3e3f.tmp",
  };
  os.files.AddFileWithContent(u"C:\\share\\r.json", "old");
  for (const auto& name : drawn) os.files.AddFileWithContent(u"C:\\share\\" + name, "planted");
  const auto before = Names(os.files, u"C:\\share");
  EXPECT_EQ(Write(os, u"C:\\share\\r.json", "new"), u"erro 183");
  EXPECT_EQ(Names(os.files, u"C:\\share"), before);
  EXPECT_EQ(Text(u"C:\\share\\r.json"), "old");
  for (const auto& name : drawn) EXPECT_EQ(Text(u"C:\\share\\" + name), "planted");

  // A name that is free is made new and moved into place; the planted
  // files stay as they were, and no file of the write is left.
  os.environment.nextRandom = 0x10;
  os.files.RemoveFile(u"C:\\share\\" + drawn[2]);
  EXPECT_EQ(Write(os, u"C:\\share\\r.json", "new"), u"");
  EXPECT_EQ(Text(u"C:\\share\\r.json"), "new");
  EXPECT_EQ(Names(os.files, u"C:\\share"), (std::vector<std::u16string>{u"r.json", drawn[0], drawn[1]}));

  // Without the system's generator there is no name to take.
  os.environment.randomFails = true;
  EXPECT_EQ(Write(os, u"C:\\share\\r.json", "newer"), u"erro 31");
  EXPECT_EQ(Text(u"C:\\share\\r.json"), "new");
}

// A machine with one Firebird folder and nothing else to do.
class ReportOptionTest : public WholeFileWriteTest {
 protected:
  void SetUp() override {
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"COMPUTERNAME", u"LOJA-01");
    os.files.AddDirectory(u"C:\\Program Files\\Firebird\\A");
    os.clock.now = {2025, 1, 3, 14, 5, 0, 0};
  }
};

TEST_F(ReportOptionTest, ReportFileHoldsWhatJsonPrintsAndTheLinesStayOnStandardOutput) {
  os.files.AddFile(u"C:\\Program Files\\Firebird\\A_RT_\\unins000.exe");
  EXPECT_EQ(RunFromCommandLine({u"--plan", u"--report=C:\\reports\\LOJA-01.json"}, nullptr), 3);
  EXPECT_EQ(os.console.output.rfind(u"C:\\PROGRAM FILES\\FIREBIRD\\\r\n", 0), 0u);
  EXPECT_NE(os.console.output.find(U("[PLANEJADO] Resumo:")), std::u16string::npos);
  EXPECT_EQ(os.console.error, u"");
  const std::string plan = Text(u"C:\\reports\\LOJA-01.json");  // its folder was made
  for (const char* part : {"\"mode\": \"plan\"", "\"planned\": true", "\"exitCode\": 3", "\"changed\": true"}) {
    EXPECT_NE(plan.find(part), std::string::npos) << part << "\n" << plan;
  }

  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--json", u"--report", u"C:\\reports\\LOJA-01.json"}, nullptr), 0);
  const std::string json = platform::ToUtf8(os.console.output);
  EXPECT_NE(json.find("\"mode\": \"run\""), std::string::npos);
  EXPECT_EQ(Text(u"C:\\reports\\LOJA-01.json"), json);
  EXPECT_EQ(Names(os.files, u"C:\\reports"), std::vector<std::u16string>{u"LOJA-01.json"});
}

TEST_F(ReportOptionTest, AReportThatCannotBeWrittenIsSaidOnceAndChangesNothingElse) {
  os.files.AddFile(u"C:\\reports\\LOJA-01.json", 1, 0, platform::kAttrReadOnly);
  for (const std::u16string path : {u"\\\\logs01\\fbsweep$\\LOJA-01.json", u"C:\\reports\\LOJA-01.json"}) {
    os.console.output.clear();
    os.console.error.clear();
    EXPECT_EQ(RunFromCommandLine({u"--report", path, u"--log", u"C:\\l\\run.log"}, nullptr), 0);
    EXPECT_EQ(os.console.output, u"C:\\PROGRAM FILES\\FIREBIRD\\\r\nC:\\PROGRAM FILES\\FIREBIRD\\A\\\r\n");
    const std::u16string said = U("fbsweep: não foi possível gravar o relatório ") + path;
    EXPECT_EQ(os.console.error.rfind(said, 0), 0u) << platform::ToUtf8(os.console.error);
    EXPECT_EQ(os.console.error.find(said, 1), std::u16string::npos);
  }
  EXPECT_EQ(Names(os.files, u"C:\\reports"), std::vector<std::u16string>{u"LOJA-01.json"});
  std::uint32_t error = 0;
  const std::string log = os.files.ReadWholeFile(u"C:\\l\\run.log", error).value_or("");
  EXPECT_NE(log.find("(erro 5)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Fim, c\xC3\xB3"
                     "digo de sa\xC3\xAD"
                     "da 0\r\n"),
            std::string::npos)
      << log;
}

TEST(ReportOptionsTest, ReportAndCmTraceParseAndCombine) {
  using A = RunOptions::Action;
  struct Case {
    std::vector<std::u16string> args;
    A action;
    std::u16string report;
    bool cmtrace;
  } cases[] = {
      {{u"--report", u"\\\\s\\r\\a.json"}, A::Run, u"\\\\s\\r\\a.json", false},
      {{u"--plan", u"--report=x.json", u"--log", u"l", u"--cmtrace"}, A::Run, u"x.json", true},
      {{u"--report"}, A::UsageError, u"", false},
      {{u"--report="}, A::UsageError, u"", false},
      {{u"--report", u"a", u"--report", u"b"}, A::UsageError, u"", false},
      {{u"--report", u"--plan"}, A::UsageError, u"", false},  // never a run reported to a file named --plan
      {{u"--cmtrace"}, A::UsageError, u"", false},            // nothing to write it to
      {{u"--log", u"l", u"--cmtrace", u"--cmtrace"}, A::UsageError, u"", false},
      {{u"--help", u"--report", u"a"}, A::UsageError, u"", false},
  };
  for (const auto& c : cases) {
    const RunOptions o = ParseOptions(c.args);
    EXPECT_EQ(o.action, c.action) << platform::ToUtf8(c.args[0]);
    if (c.action == A::UsageError) continue;
    EXPECT_EQ(o.reportFile.value_or(u""), c.report);
    EXPECT_EQ(o.cmtrace, c.cmtrace);
    EXPECT_FALSE(o.Plain());
  }
}

// Reads one record back as a log viewer does: the text, then each field.
struct CmTraceRecord {
  std::string text, time, date, component, context, type, thread, file;
};
std::optional<CmTraceRecord> ParseCmTrace(const std::string& line) {
  static const std::regex form(
      R"re(<!\[LOG\[(.*)\]LOG\]!><time="([^"]*)" date="([^"]*)" component="([^"]*)" context="([^"]*)" type="([^"]*)" thread="([^"]*)" file="([^"]*)">\r\n)re");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return std::nullopt;
  return CmTraceRecord{m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
}

TEST(CmTraceTest, EachFieldIsInTheViewersForm) {
  const auto r =
      ParseCmTrace(support::CmTraceLine(U("Excluindo Dir OLD:120424 çã"), {2026, 3, 7, 8, 5, 9, 42}, false, 4242));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Excluindo Dir OLD:120424 \xC3\xA7\xC3\xA3");
  EXPECT_EQ(r->time, "08:05:09.042+000");  // UTC: no bias, no blank
  EXPECT_EQ(r->date, "03-07-2026");        // month first
  EXPECT_EQ(r->component, "fbsweep");
  EXPECT_EQ(r->context, "");
  EXPECT_EQ(r->type, "1");
  EXPECT_EQ(r->thread, "4242");
  EXPECT_EQ(r->file, "");
  EXPECT_EQ(ParseCmTrace(support::CmTraceLine(u"x", {2026, 12, 31, 23, 59, 59, 999}, true, 0))->type, "3");
  // A text holding the record's end cannot cut the record short.
  const auto odd = ParseCmTrace(support::CmTraceLine(u"a]LOG]!>b", {}, false, 1));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->text.find("]LOG]!>"), std::string::npos);
}

TEST_F(ReportOptionTest, CmTraceLogMarksErrorsAndAnUnfinishedRun) {
  os.files.AddFile(u"C:\\Program Files\\Firebird\\A_RT_\\unins000.exe");
  os.files.AddFile(u"C:\\reports\\r.json", 1, 0, platform::kAttrReadOnly);  // one line on standard error
  EXPECT_EQ(RunFromCommandLine(
                {u"--plan", u"--log", u"C:\\l\\cm.log", u"--cmtrace", u"--report", u"C:\\reports\\r.json"}, nullptr),
            3);
  std::uint32_t error = 0;
  const std::string log = os.files.ReadWholeFile(u"C:\\l\\cm.log", error).value_or("");
  std::vector<CmTraceRecord> records;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    auto r = ParseCmTrace(log.substr(at, end + 2 - at));
    ASSERT_TRUE(r) << log.substr(at, end + 2 - at);
    records.push_back(*r);
  }
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front().text, "C:\\PROGRAM FILES\\FIREBIRD\\");
  EXPECT_EQ(records.front().type, "1");
  EXPECT_EQ(records.front().thread, "4242");
  EXPECT_EQ(records.front().date, "01-03-2025");
  const CmTraceRecord& said = records[records.size() - 2];
  EXPECT_EQ(said.text.rfind("fbsweep: n\xC3\xA3o foi poss\xC3\xADvel gravar o relat\xC3\xB3rio", 0), 0u) << said.text;
  EXPECT_EQ(said.type, "3");
  EXPECT_EQ(records.back().text,
            "Fim, c\xC3\xB3"
            "digo de sa\xC3\xAD"
            "da 3");
  EXPECT_EQ(records.back().type, "3");
  for (size_t i = 0; i + 2 < records.size(); ++i) EXPECT_EQ(records[i].type, "1") << records[i].text;
}

}  // namespace
