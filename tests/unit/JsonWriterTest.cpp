#include "support/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/Services.h"
#include "program/RunReport.h"

namespace {

struct EscapeCase {
  const char* what;
  std::u16string text;
  std::string literal;
};

TEST(JsonWriter, EscapesEveryStringSoItParsesBackToTheSameCodeUnits) {
  const EscapeCase cases[] = {
      {"empty", u"", "\"\""},
      {"quote and backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"windows path", u"C:\\Program Files\\Firebird\\", "\"C:\\\\Program Files\\\\Firebird\\\\\""},
      {"short escapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"NUL inside", std::u16string(u"a\0b", 3), "\"a\\u0000b\""},
      {"other controls", u"\x01\x0b\x1b\x1f", "\"\\u0001\\u000b\\u001b\\u001f\""},
      {"space, slash and DEL stay raw", u" /\x7f", "\" /\x7f\""},
      {"two-byte UTF-8", u"N\u00E3o", "\"N\xC3\xA3o\""},
      {"three-byte UTF-8", u"\u20AC\uFFFF", "\"\xE2\x82\xAC\xEF\xBF\xBF\""},
      {"surrogate pair", u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {"highest code point", u"\U0010FFFF", "\"\xF4\x8F\xBF\xBF\""},
      {"lone high at the end", u"a\xD800", "\"a\\ud800\""},
      {"lone high before text", u"\xDBFFz", "\"\\udbffz\""},
      {"lone low", u"\xDC00", "\"\\udc00\""},
      {"low then high is no pair", u"\xDFFF\xD800", "\"\\udfff\\ud800\""},
      {"lone high before a pair", u"\xD800\U0001F600", "\"\\ud800\xF0\x9F\x98\x80\""},
      {"pair then lone low", u"\U0001F600\xDC00", "\"\xF0\x9F\x98\x80\\udc00\""},
  };
  for (const auto& c : cases) {
    std::string out;
    support::AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.literal) << c.what;
  }
}

TEST(JsonWriter, PlacesSeparatorsInNestedValues) {
  support::JsonWriter json;
  json.BeginObject()
      .Key("a")
      .Int(1)
      .Key("b")
      .BeginArray()
      .Bool(true)
      .Null()
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .String(u"x")
      .EndArray()
      .Key("c")
      .BeginObject()
      .Key("d")
      .Bool(false)
      .EndObject()
      .Key("min")
      .Int(std::numeric_limits<std::int64_t>::min())
      .Key("max")
      .Int(std::numeric_limits<std::int64_t>::max())
      .Key("utf8")
      .String("S\xC3\xA3o")
      .Key("k\"ey")
      .String("")
      .EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\":1,\"b\":[true,null,{},[],\"x\"],\"c\":{\"d\":false},"
            "\"min\":-9223372036854775808,\"max\":9223372036854775807,\"utf8\":\"S\xC3\xA3o\",\"k\\\"ey\":\"\"}");
}

TEST(JsonWriter, IndentsOneMemberOrElementPerLine) {
  support::JsonWriter json(2);
  json.BeginObject().Key("a").BeginArray().Int(1).Int(2).EndArray().Key("e").BeginArray().EndArray().EndObject();
  EXPECT_EQ(json.Text(), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"e\": []\n}");

  support::JsonWriter scalar(2);
  scalar.String(u"top");
  EXPECT_EQ(scalar.Text(), "\"top\"");
}

TEST(RunReport, WritesEveryFieldUnderItsStableName) {
  RunReport report;
  report.mode = ReportMode::Plan;
  report.machine = u"PC\"1";
  report.startedUtc = "2026-12-15T07:31:05Z";
  report.endedUtc = "2026-12-15T07:31:09Z";
  ReportCandidate c;
  c.path = u"C:\\Fb\\";
  c.actions = {ServiceStopAction{true, std::nullopt, false, std::nullopt},
               ServiceStopAction{true, u"C:\\Fb\\instsvc.exe", true, std::nullopt},
               UninstallerAction{true, u"C:\\Fb\\unins000.exe", true, std::nullopt, std::nullopt},
               FilesDeletedAction{true, u"C:\\Fb\\", u"*.dll", 3},
               FolderRetiredAction{true, u"C:\\Fb", u"C:\\Fb_OLD151226_073107", true},
               RunLogAction{true, u"C:\\Fb_OLD151226_073107\\DataTelvarin.dat", true}};
  report.candidates.push_back(c);
  report.candidates.push_back(
      {u"C:\\Fb_OLD010926_101010\\", CandidateKind::Retired, {PurgeAction{true, u"010926", 105, true}}});
  report.processesEnded.push_back({u"fbserver.exe", 4294967295u, true, false});
  report.remains = {
      RemainingService{u"FbSrv", u"Firebird Server", u"D:\\Fb\\firebird.exe -s", platform::kServiceDisabled,
                       platform::kServicePausePending},
      RemainingUninstallEntry{RegistryView::Bits32, u"FB_is1", u"Firebird 3", u"3.0", u"D:\\Fb\\", u"D:\\Fb\\u.exe",
                              u"D:\\Fb\\firebird.exe"},
      RemainingInstance{RegistryView::Bits64, u"DefaultInstance", u"D:\\Fb\\", false, u""},
      RemainingServerProgram{u"C:\\Fb\\bin\\fbguard.exe"},
      RemainingClientLibrary{u"C:\\Windows\\SysWOW64\\gds32.dll"},
      RemainingStartupEntry{RegistryView::Bits32, u"Run", u"PDV", u"\"C:\\PDV\\fbguard.exe\" -a", u""},
      RemainingRunningServer{u"firebird.exe", 77, std::nullopt, false},
  };
  report.processesKept.push_back({u"firebird.exe", 88, u"D:\\Fb\\firebird.exe", KeptReason::FolderNotRemoved});
  report.programAccounts.push_back(
      {u"D:\\Fb\\unins000.exe", u"S-1-5-21-1-2-3-1001", false, AccountReason::TokenCanBeSplit});
  report.serverRemains = true;
  report.remainsSearch = RemainsSearchState::Incomplete;
  report.remainsFailures.push_back({u"services", 5u, u"recusado"});
  report.remainsFailures.push_back({u"processes", std::nullopt, u"sem lista"});
  report.toolVersion = u"1.1.0.23-g1a2b3c4";
  report.restartPending = {{u"C:\\Fb\\bin\\fbclient.dll", std::nullopt}, {u"C:\\Fb\\a.tmp", u"C:\\Fb\\a.dll"}};
  report.changed = true;
  report.exitCode = 3;

  const std::string text = ReportJson(report);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.front(), '{');
  for (const char* piece :
       {"\"schemaVersion\": 6,\n  \"tool\": \"fbsweep\",\n  \"toolVersion\": \"1.1.0.23-g1a2b3c4\",\n  \"mode\": "
        "\"plan\",",
        "\"machine\": \"PC\\\"1\",",
        "\"startedUtc\": \"2026-12-15T07:31:05Z\",",
        "\"endedUtc\": \"2026-12-15T07:31:09Z\",",
        "\"kind\": \"installation\",\n      \"registryRoot\": false,",
        "\"kind\": \"retired\",",
        "\"type\": \"serviceStop\",\n          \"planned\": true,\n          \"tool\": null,\n          \"started\": "
        "false",
        "\"tool\": \"C:\\\\Fb\\\\instsvc.exe\",\n          \"started\": true",
        "\"type\": \"uninstaller\"",
        "\"started\": true,\n          \"endedInTime\": null",
        "\"mask\": \"*.dll\",\n          \"count\": 3",
        "\"newName\": \"C:\\\\Fb_OLD151226_073107\",",
        "\"written\": true",
        "\"stamp\": \"010926\",\n          \"ageDays\": 105,\n          \"deleted\": true",
        "\"image\": \"fbserver.exe\",\n      \"pid\": 4294967295,\n      \"planned\": true,\n      \"ended\": false",
        "\"kind\": \"service\",\n      \"name\": \"FbSrv\",\n      \"displayName\": \"Firebird Server\",\n"
        "      \"binaryPath\": \"D:\\\\Fb\\\\firebird.exe -s\",\n      \"startType\": \"disabled\",\n"
        "      \"state\": \"pausePending\"",
        "\"kind\": \"uninstallEntry\",\n      \"registryView\": \"32\",\n      \"key\": \"FB_is1\",\n"
        "      \"displayName\": \"Firebird 3\",\n      \"version\": \"3.0\",\n"
        "      \"installLocation\": \"D:\\\\Fb\\\\\",\n      \"uninstallString\": \"D:\\\\Fb\\\\u.exe\",\n"
        "      \"serverProgram\": \"D:\\\\Fb\\\\firebird.exe\",\n      \"server\": true",
        "\"kind\": \"instance\",\n      \"registryView\": \"64\",\n      \"name\": \"DefaultInstance\",\n"
        "      \"folder\": \"D:\\\\Fb\\\\\",\n      \"folderExists\": false,\n      \"serverProgram\": null,\n"
        "      \"server\": false",
        "\"kind\": \"serverProgram\",\n      \"path\": \"C:\\\\Fb\\\\bin\\\\fbguard.exe\",\n      \"server\": true",
        "\"kind\": \"clientLibrary\",\n      \"path\": \"C:\\\\Windows\\\\SysWOW64\\\\gds32.dll\",\n      \"server\": "
        "false",
        "\"kind\": \"startupEntry\",\n      \"registryView\": \"32\",\n      \"key\": \"Run\",\n      \"name\": "
        "\"PDV\",\n"
        "      \"command\": \"\\\"C:\\\\PDV\\\\fbguard.exe\\\" -a\",\n      \"serverProgram\": null,\n      "
        "\"server\": false",
        "\"kind\": \"runningServer\",\n      \"image\": \"firebird.exe\",\n      \"pid\": 77,\n      \"path\": null,\n"
        "      \"outsideRunFolders\": false,\n      \"server\": true",
        "\"programAccounts\": [\n    {\n      \"program\": \"D:\\\\Fb\\\\unins000.exe\",\n"
        "      \"account\": \"S-1-5-21-1-2-3-1001\",\n      \"trusted\": false,\n      \"why\": \"tokenCanBeSplit\"",
        "\"processesKept\": [\n    {\n      \"image\": \"firebird.exe\",\n      \"pid\": 88,\n"
        "      \"path\": \"D:\\\\Fb\\\\firebird.exe\",\n      \"reason\": \"folderNotRemoved\"\n    }\n  ],",
        "\"serverRemains\": true,\n  \"remainsSearch\": \"incomplete\",\n  \"remainsFailures\": [\n    {\n"
        "      \"part\": \"services\",\n      \"windowsError\": 5,\n      \"message\": \"recusado\"\n    },\n    {\n"
        "      \"part\": \"processes\",\n      \"windowsError\": null,",
        "  ],\n  \"databases\": [],\n  \"restartPending\": [\n    {\n      \"path\": "
        "\"C:\\\\Fb\\\\bin\\\\fbclient.dll\",\n"
        "      \"operation\": \"delete\",\n      \"newPath\": null\n    },\n    {\n      \"path\": "
        "\"C:\\\\Fb\\\\a.tmp\",\n"
        "      \"operation\": \"rename\",\n      \"newPath\": \"C:\\\\Fb\\\\a.dll\"\n    }\n  ],\n  \"changed\": true,",
        "\"exitCode\": 3,\n  \"runLock\": null,\n  \"clockBehindBuild\": false,\n  \"buildDate\": null\n}\n"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
}

}  // namespace
