// The data at stake in retired folders: which files are databases and
// backups, and how a retire, a preview and a purge list them, against the
// fake Windows.
#include <nlohmann/json.hpp>

#include <string>

#include "TestFake.h"
#include "files/DataFiles.h"
#include "platform/TextEncoding.h"
#include "program/Operator.h"

namespace {

using nlohmann::json;
using platform::fake::FakeLocale;
using platform::fake::FakeProgram;

std::u16string U(const char* utf8) { return platform::FromUtf8(utf8); }

// The first bytes of a database: page type, page size at 16, on-disk
// structure version at 18 (little-endian), padded to `size` bytes.
std::string Header(unsigned char type, std::uint16_t pageSize, std::uint16_t ods, size_t size = 1024) {
  std::string bytes(size, '\0');
  bytes[0] = static_cast<char>(type);
  bytes[16] = static_cast<char>(pageSize & 0xFF);
  bytes[17] = static_cast<char>(pageSize >> 8);
  bytes[18] = static_cast<char>(ods & 0xFF);
  bytes[19] = static_cast<char>(ods >> 8);
  return bytes;
}

TEST(DatabaseHeaderTest, KnowsFirebirdAndInterBasePagesAndNothingElse) {
  struct Case {
    const char* what;
    std::string head;
    bool database;
  } cases[] = {
      {"Firebird 2.5 (ODS 11.2), 8 KiB pages", Header(1, 8192, 0x800B), true},
      {"Firebird 5 (ODS 13), 32 KiB pages", Header(1, 32768, 0x800D), true},
      {"InterBase 6 (ODS 10, no flag), 4 KiB pages", Header(1, 4096, 10), true},
      {"Firebird 1.0 and 1.5 (ODS 10 with the flag), the first Firebird", Header(1, 4096, 0x800A), true},
      {"the flag on ODS 9, below any Firebird", Header(1, 4096, 0x8009), false},
      {"InterBase 4 (ODS 8), the first InterBase", Header(1, 1024, 8), true},
      {"ODS 7 without the flag", Header(1, 1024, 7), false},
      {"a data page, not the header", Header(5, 8192, 0x800B), false},
      {"a page size no server uses", Header(1, 3000, 0x800B), false},
      {"no version", Header(1, 8192, 0), false},
      {"a Firebird flag on a version older than Firebird", Header(1, 8192, 0x8008), false},
      {"cut before the version", Header(1, 8192, 0x800B).substr(0, 19), false},
      {"a program", "MZ" + std::string(1022, '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDatabaseHeader(c.head), c.database) << c.what;
}

class DataFilesTest : public FakeTest {};

TEST_F(DataFilesTest, FindsDatabasesByHeaderOrNameAndBackupsByNameOpeningOnlyWholeKiBFiles) {
  const std::u16string dir = u"C:\\Retired\\";
  os.files.AddFileWithContent(dir + u"LOJA.FDB", "not even a header");  // the name says it
  os.files.AddFileWithContent(dir + u"old.gdb", "x");
  os.files.AddFileWithContent(dir + u"LOJA.FBK", "backup");
  os.files.AddFileWithContent(dir + u"copy.GBK", "backup");
  os.files.AddFileWithContent(dir + u"LOJA.DAT", Header(1, 4096, 0x800C, 8192));  // renamed, still a database
  os.files.AddFileWithContent(dir + u"image.bin", std::string(2048, 'x'));        // whole KiB, no header
  os.files.AddFileWithContent(dir + u"odd.bin", Header(1, 4096, 0x800C, 1500));   // not whole pages: not opened
  os.files.AddFileWithContent(dir + u"tiny.bin", Header(1, 4096, 0x800C, 20));    // under 1 KiB: not opened
  os.files.AddFileWithContent(dir + u"firebird.log", "log");
  // A hidden folder goes with the rest; a link is neither listed nor
  // entered: deleting it deletes nothing behind it.
  os.files.AddDirectory(dir + u"hidden", platform::kAttrHidden);
  os.files.AddFileWithContent(dir + u"hidden\\H.FDB", "db");
  os.files.AddFileWithContent(u"D:\\Shop\\LIVE.FDB", "db");
  os.files.AddLink(dir + u"shop", u"D:\\Shop");
  os.files.AddFileLink(dir + u"LINK.FDB", u"D:\\Shop\\LIVE.FDB");

  std::vector<std::string> found;
  for (const DataFile& file : FindDataFiles(dir)) {
    found.push_back(platform::ToUtf8(file.path.substr(dir.size())) +
                    (file.kind == DataFileKind::Backup ? " backup " : " database ") + std::to_string(file.size));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"LOJA.DAT database 8192", "LOJA.FBK backup 6", "LOJA.FDB database 17",
                                             "copy.GBK backup 6", "hidden\\H.FDB database 2", "old.gdb database 1"}));
  // Only the two whole-KiB files without a data extension were opened.
  EXPECT_EQ(os.files.headReads, 2);
}

TEST(FileTimeTextTest, WritesUtcAsTheReportDoes) {
  EXPECT_EQ(FileTimeUtcText(0), std::nullopt);
  EXPECT_EQ(FileTimeUtcText(116444736000000000ULL), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FileTimeUtcText(133780000000000000ULL + 5 * 10000000ULL), "2024-12-06T23:06:45Z");
}

// A till with a "_RT_" installation whose databases survive its uninstaller:
// retired on 3 January 2025, purged from 5 March 2025 (day 61).
class DatabasesTest : public FakeTest {
 protected:
  const std::u16string kPf = u"C:\\Program Files\\Firebird\\";
  const std::u16string kRt = kPf + u"Firebird_RT_30\\";

  void SetUp() override {
    os.locale.Use(FakeLocale::BrazilianPortuguese());
    os.clock.now = {2025, 1, 3, 14, 5, 0, 0};
    os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
    os.environment.Set(u"COMPUTERNAME", u"LOJA-01");
  }
  void AddInstallation() {
    os.files.AddFile(kRt + u"bin\\fbclient.dll", 10);
    os.files.AddFile(kRt + u"data\\LOJA.FDB", 8192, 133780000000000000ULL);
    os.files.AddFileWithContent(kRt + u"data\\backup\\LOJA.FBK", "backup");
    os.files.AddFileWithContent(kRt + u"firebird.log", "log");
    os.processes.AddProgram(kRt + u"unins000.exe", FakeProgram::EndsAtOnce());
  }
  json Report(std::vector<std::u16string> args, int expectedExit) {
    os.console.output.clear();
    os.console.error.clear();
    args.push_back(u"--json");
    EXPECT_EQ(RunFromCommandLine(args, nullptr), expectedExit) << platform::ToUtf8(os.console.error);
    return json::parse(platform::ToUtf8(os.console.output));
  }
  // A database entry as "state path (size) folder deleteFrom".
  static std::vector<std::string> Rows(const json& report) {
    std::vector<std::string> rows;
    for (const json& d : report["databases"]) {
      rows.push_back(d["state"].get<std::string>() + " " + d["kind"].get<std::string>() + " " +
                     d["path"].get<std::string>() + " (" + std::to_string(d["size"].get<long long>()) + ") in " +
                     d["folder"].get<std::string>() + " from " +
                     (d["deleteFrom"].is_null() ? "never" : d["deleteFrom"].get<std::string>()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // What a preview prints after its summary line: what remains.
  std::u16string AfterSummary() {
    const std::u16string& out = os.console.output;
    const std::u16string summary = U("[PLANEJADO] Nenhuma alteração prevista.\r\n");
    const auto at = out.find(summary);
    return at == std::u16string::npos ? u"<no summary>" : out.substr(at + summary.size());
  }
  void DaysLater(int days) {
    os.clock.now = {2025, 1, 3, 14, 5, 0, 0};
    os.clock.now.day += days;  // January and February: 3 + 61 = 64 -> 5 March
    while (os.clock.now.day > 31 && os.clock.now.month == 1) {
      os.clock.now.day -= 31;
      os.clock.now.month = 2;
    }
    while (os.clock.now.day > 28 && os.clock.now.month == 2) {
      os.clock.now.day -= 28;
      os.clock.now.month = 3;
    }
  }
};

TEST_F(DatabasesTest, ARetireListsWhatItKeepsThenAPreviewAndARunListWhatThePurgeTakes) {
  AddInstallation();
  json report = Report({}, 0);
  EXPECT_EQ(report["schemaVersion"], 6);
  ASSERT_FALSE(report["databases"].empty()) << report.dump(2);
  // Retired on 3 January, at the moment of the run's retire step.
  const std::string retired = report["databases"][0]["folder"];
  EXPECT_EQ(retired.rfind("C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_30_OLD030125_14", 0), 0u) << retired;
  EXPECT_EQ(Rows(report),
            Sorted({
                "kept database " + retired + "data\\LOJA.FDB (8192) in " + retired + " from 2025-03-05",
                "kept backup " + retired + "data\\backup\\LOJA.FBK (6) in " + retired + " from 2025-03-05",
            }));
  EXPECT_EQ(report["databases"][0]["lastWriteUtc"], "2024-12-06T23:06:40Z");
  EXPECT_TRUE(report["databases"][1]["lastWriteUtc"].is_null());
  // The run's console lines stay the run's own.
  EXPECT_EQ(os.console.error.find(u"banco de dados"), std::u16string::npos);

  // Day 60: every preview says what stays and from when; nothing to do.
  DaysLater(60);
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 0);
  EXPECT_EQ(AfterSummary(), U("[PLANEJADO] Permanece o banco de dados ") + U(retired.c_str()) +
                                u"data\\LOJA.FDB (8192 bytes) na pasta " + U(retired.c_str()) +
                                U(", excluído por uma execução a partir de 2025-03-05\r\n"
                                  "[PLANEJADO] Permanece a cópia de segurança ") +
                                U(retired.c_str()) + u"data\\backup\\LOJA.FBK (6 bytes) na pasta " +
                                U(retired.c_str()) + U(", excluída por uma execução a partir de 2025-03-05\r\n"));

  // Day 61: the preview names each database before the deletion that takes it.
  DaysLater(61);
  os.console.output.clear();
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 3);
  const std::u16string& out = os.console.output;
  // Spelled as on disk below the retired folder, as the lines of what stays
  // spell it: one file keeps one path whether it stays or goes.
  const std::u16string db = U(retired.c_str()) + u"data\\LOJA.FDB";
  const auto named = out.find(u"[PLANEJADO] Excluir o banco de dados " + db + u" (8192 bytes)\r\n");
  ASSERT_NE(named, std::u16string::npos) << platform::ToUtf8(out);
  EXPECT_LT(named, out.find(u"[PLANEJADO] Excluir arquivo " + db + u"\r\n"));
  EXPECT_NE(out.find(U("[PLANEJADO] Excluir a cópia de segurança ") + U(retired.c_str()) +
                     u"data\\backup\\LOJA.FBK (6 bytes)\r\n"),
            std::u16string::npos);
  EXPECT_EQ(out.find(u"Permanece o banco"), std::u16string::npos);

  report = Report({u"--plan"}, 3);
  EXPECT_EQ(Rows(report),
            Sorted({
                "wouldBeDeleted database " + retired + "data\\LOJA.FDB (8192) in " + retired + " from 2025-03-05",
                "wouldBeDeleted backup " + retired + "data\\backup\\LOJA.FBK (6) in " + retired + " from 2025-03-05",
            }));

  report = Report({}, 0);
  EXPECT_EQ(Rows(report),
            Sorted({
                "deleted database " + retired + "data\\LOJA.FDB (8192) in " + retired + " from 2025-03-05",
                "deleted backup " + retired + "data\\backup\\LOJA.FBK (6) in " + retired + " from 2025-03-05",
            }));
  EXPECT_FALSE(os.files.DirectoryExists(U(retired.c_str())));
}

TEST_F(DatabasesTest, ADatabaseThePurgeCannotDeleteIsNotDeletedAndOneBehindALinkIsNotListed) {
  const std::u16string old = kPf + u"Firebird_RT_20_OLD051024_100000\\";
  os.files.AddFileWithContent(old + u"LOJA.FDB", "db").locked = true;  // a server still holds it
  os.files.AddFileWithContent(old + u"CAIXA.FDB", "db");
  os.files.AddDirectory(old + u"hidden", platform::kAttrHidden);
  os.files.AddFileWithContent(old + u"hidden\\H.FDB", "db");  // only the shell's delete reaches it
  os.files.AddFileWithContent(u"D:\\Shop\\LIVE.FDB", "db");
  os.files.AddLink(old + u"shop", u"D:\\Shop");

  const std::string folder = "C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_20_OLD051024_100000\\";
  const auto rowsOf = [](const json& report) {
    std::vector<std::string> rows;
    for (const std::string& row : Rows(report)) {
      if (row.find("_RT_20_") != std::string::npos) rows.push_back(row);
    }
    return Sorted(rows);
  };
  // The preview's purge cannot take it either: it stays in the preview's
  // list, as kept, with the day a run deletes it.
  EXPECT_EQ(rowsOf(Report({u"--plan"}, 3)),
            (std::vector<std::string>{
                "kept database " + folder + "LOJA.FDB (2) in " + folder + " from 2024-12-05",
                "wouldBeDeleted database " + folder + "CAIXA.FDB (2) in " + folder + " from 2024-12-05",
                "wouldBeDeleted database " + folder + "hidden\\H.FDB (2) in " + folder + " from 2024-12-05",
            }));
  const std::vector<std::string> rows = rowsOf(Report({}, 0));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "deleted database " + folder + "CAIXA.FDB (2) in " + folder + " from 2024-12-05",
                      "deleted database " + folder + "hidden\\H.FDB (2) in " + folder + " from 2024-12-05",
                      "notDeleted database " + folder + "LOJA.FDB (2) in " + folder + " from 2024-12-05",
                  }));
  EXPECT_TRUE(os.files.FileExists(u"D:\\Shop\\LIVE.FDB"));
  EXPECT_TRUE(os.files.FileExists(old + u"LOJA.FDB"));
}

TEST_F(DatabasesTest, AnUnfinishedRetireStaysForAPersonWithItsDatabasesAndChangesNoExitCode) {
  // The run that started its uninstaller was ended; the uninstaller took
  // itself away afterwards. No uninstaller, no run log: nothing retires it.
  const std::u16string left = kPf + u"Firebird_RT_25\\";
  os.files.AddFileWithContent(left + u"data\\LOJA.FDB", "db");

  const std::u16string folder = u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_RT_25\\";
  EXPECT_EQ(RunFromCommandLine({u"--plan"}, nullptr), 0);
  EXPECT_EQ(AfterSummary(),
            U("[PLANEJADO] Permanece a pasta ") + folder +
                U(", uma aposentadoria inacabada, para uma pessoa: sem desinstalador nem registro de execução, "
                  "nenhuma execução a renomeia nem a exclui\r\n"
                  "[PLANEJADO] Permanece o banco de dados ") +
                folder + u"data\\LOJA.FDB (2 bytes) na pasta " + folder + U(", que nenhuma execução exclui\r\n"));

  const json report = Report({}, 0);
  ASSERT_EQ(report["remains"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["remains"][0]["kind"], "unfinishedRetire");
  EXPECT_EQ(report["remains"][0]["folder"], platform::ToUtf8(folder));
  EXPECT_EQ(report["remains"][0]["server"], false);
  EXPECT_EQ(Rows(report), Sorted({"kept database " + platform::ToUtf8(folder) + "data\\LOJA.FDB (2) in " +
                                  platform::ToUtf8(folder) + " from never"}));
  EXPECT_TRUE(os.files.FileExists(left + u"data\\LOJA.FDB"));
}

}  // namespace
