// Prints what the JSON writer makes of awkward input, for a real parser to
// read back: `strings` prints [[literal, [code units...]], ...], `report`
// prints a full run report.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/RunReport.h"
#include "support/JsonWriter.h"

namespace {

std::vector<std::u16string> AwkwardStrings() {
  std::vector<std::u16string> strings = {
      u"",
      u"plain",
      u"\"quoted\" and \\back\\slashed\\",
      u"C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\",
      u"N\u00E3o foi poss\u00EDvel \u2013 \u20AC \uFEFF \u2028 \u2029 \uFFFE \uFFFF",
      u"\U0001F600 \U00010000 \U0010FFFF",
      u"\xD800",
      u"\xDFFF",
      u"\xDC00\xD800",
      u"\xD83D\xD83D\xDE00",
      u"\xD83D\xDE00\xDE00",
      u"a\xDBFF",
      u"\\u0041 is not A",
      u"</script>\x7f",
  };
  std::u16string controls;
  for (char16_t c = 0; c < 0x20; ++c) controls += c;
  strings.push_back(controls);
  // Every code unit in order: the lone surrogates, and one pair where the
  // last high surrogate meets the first low one.
  std::u16string all;
  for (unsigned c = 0; c <= 0xFFFF; ++c) all += static_cast<char16_t>(c);
  strings.push_back(all);
  return strings;
}

std::string Strings() {
  support::JsonWriter json;
  json.BeginArray();
  for (const std::u16string& s : AwkwardStrings()) {
    json.BeginArray().String(s).BeginArray();
    for (char16_t unit : s) json.Int(unit);
    json.EndArray().EndArray();
  }
  json.EndArray();
  return json.Text() + "\n";
}

// A run that met an installation with an awkward name and a retired folder.
std::string Report() {
  RunReport report;
  report.mode = ReportMode::Run;
  report.machine = u"WS-\u00C1GUA\xD800\"\n";
  report.startedUtc = "2026-12-15T07:31:05Z";
  report.endedUtc = "2026-12-15T07:31:19Z";
  const std::u16string dir = u"C:\\Program Files\\Firebird\\Firebird_2_5_RT_\t\"\xDC01\\";
  const std::u16string trimmed = dir.substr(0, dir.size() - 1);
  const std::u16string retired = trimmed + u"_OLD151226_073109";
  report.candidates.push_back(
      {dir,
       CandidateKind::Installation,
       {ServiceStopAction{false, dir + u"bin\\instsvc.exe", true, std::nullopt},
        UninstallerAction{false, dir + u"unins000.exe", true, false, std::nullopt},
        FilesDeletedAction{false, dir, u"*.dll", 4}, FilesDeletedAction{false, dir, u"*.exe", 0},
        FolderRetiredAction{false, trimmed, retired, true},
        RunLogAction{false, retired + u"\\DataTelvarin.dat", true}}});
  report.candidates.push_back({u"C:\\Program Files\\Firebird\\Firebird_1_5\\",
                               CandidateKind::Installation,
                               {ServiceStopAction{false, std::nullopt, false, std::nullopt},
                                UninstallerAction{false, u"C:\\Program Files\\Firebird\\Firebird_1_5\\unins001.exe",
                                                  false, std::nullopt, std::nullopt}}});
  report.candidates.push_back({u"C:\\Program Files\\Firebird\\Firebird_2_0_OLD011026_101500\\",
                               CandidateKind::Retired,
                               {PurgeAction{false, u"011026", 75, true, 3, 4294967296ULL * 3 + 17}}});
  report.processesEnded = {{u"fbserver.exe", 4242, false, true}, {u"fbguard.exe", 4294967295u, false, false}};
  const std::u16string second = u"D:\\Firebird \"2\"\xD800\\";
  report.remains = {
      RemainingService{u"FirebirdServer\u00C1", u"Firebird \"Segunda\"", u"\"" + second + u"firebird.exe\" -s x", 2, 4},
      RemainingUninstallEntry{RegistryView::Bits32, u"FB_is1", u"Firebird 3.0", u"", second, u"",
                              second + u"firebird.exe"},
      RemainingInstance{RegistryView::Bits64, u"", second, true, u""},
      RemainingServerProgram{dir + u"bin\\fbserver.exe"},
      RemainingClientLibrary{u"C:\\Windows\\System32\\gds32.dll"},
      RemainingStartupEntry{RegistryView::Bits64, u"Run", u"Firebird \"PDV\"", u"\"" + second + u"fbguard.exe\" -a",
                            second + u"fbguard.exe"},
      RemainingRunningServer{u"firebird.exe", 4294967295u, second + u"firebird.exe", true},
      RemainingRunningServer{u"fbserver.exe", 1, std::nullopt, false},
      RemainingLiveOldFolder{u"D:\\Backup_OLD010124\\Firebird\\",
                             u"inst\u00E2ncia registrada DefaultInstance: D:\\Backup_OLD010124\\Firebird\\"},
      RemainingLookFailedOldFolder{u"C:\\Program Files\\Firebird\\Firebird_3_0_OLD010124\\",
                                   {u"services", u"runningServerPath"}},
      RemainingUnfinishedRetire{u"C:\\Program Files\\Firebird\\Firebird_RT_\xDBFF\\"},
      RemainingHeldFolder{u"C:\\Program Files\\Firebird\\Firebird_3_0\\", u"C:\\Program Files\\Firebird\\FBSWEEP.HOLD",
                          u"S-1-5-32-544"},
      RemainingIgnoredHold{u"D:\\Fb\\", u"D:\\Fb\\fbsweep.hold", u"S-1-5-21-1-2-3-1001"},
      RemainingIgnoredHold{u"D:\\Fb2\\", u"D:\\Fb2\\fbsweep.hold", std::nullopt},
      RemainingClockLeftFolder{u"C:\\Program Files\\Firebird\\Firebird_RT_25\\"},
      RemainingHoldLookFailed{u"C:\\Program Files\\Firebird\\Firebird_RT_30\\",
                              u"C:\\Program Files\\Firebird\\Firebird_RT_30\\data\\"},
  };
  report.clockBehindBuild = true;
  report.buildDate = "2026-12-18";
  report.candidates[1].registryRoot = true;
  report.processesKept = {{u"firebird.exe", 4294967295u, second + u"firebird.exe", KeptReason::OutsideRunFolders}};
  report.programAccounts = {
      {second + u"unins000.exe", u"S-1-5-21-1-2-3-500", true, AccountReason::BuiltInAdministrator},
      {second + u"instsvc.exe", u"S-1-5-21-1-2-3-1001", false, AccountReason::MembershipUnknown}};
  report.serverRemains = true;
  report.remainsSearch = RemainsSearchState::Incomplete;
  report.remainsFailures = {{u"services", 5u, u"o gerenciador de servi\u00E7os n\u00E3o p\u00F4de ser consultado"},
                            {u"processes", std::nullopt, u"a lista de processos n\u00E3o p\u00F4de ser obtida"}};
  const std::u16string purged = u"C:\\Program Files\\Firebird\\Firebird_2_0_OLD011026_101500\\";
  report.databases = {
      {purged + u"LOJA \"1\".FDB", DataFileKind::Database, 4294967296ULL * 3, "2026-10-01T10:14:59Z",
       DatabaseState::Deleted, purged, "2026-12-01"},
      {purged + u"held.gdb", DataFileKind::Database, 0, std::nullopt, DatabaseState::NotDeleted, purged, "2026-12-01"},
      {retired + u"\\data\\LOJA.FBK", DataFileKind::Backup, 1024, "2026-12-15T07:30:00Z", DatabaseState::Kept,
       retired + u"\\", "2027-02-14"},
      {u"C:\\Program Files\\Firebird\\Firebird_RT_\xDBFF\\x.fdb", DataFileKind::Database, 1, std::nullopt,
       DatabaseState::Kept, u"C:\\Program Files\\Firebird\\Firebird_RT_\xDBFF\\", std::nullopt},
  };
  report.toolVersion = u"1.1.0.23-g1a2b3c4";
  report.restartPending = {{retired + u"\\bin\\fbclient.dll", std::nullopt},
                           {second + u"fbclient.tmp", second + u"fbclient.dll"}};
  report.changed = true;
  report.exitCode = 0;
  report.runLock = RunLockState::Squatted;
  return ReportJson(report);
}

}  // namespace

int main(int argc, char** argv) {
  const bool strings = argc == 2 && std::strcmp(argv[1], "strings") == 0;
  const bool report = argc == 2 && std::strcmp(argv[1], "report") == 0;
  if (!strings && !report) {
    std::fputs("usage: json_samples strings|report\n", stderr);
    return 2;
  }
  const std::string text = strings ? Strings() : Report();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
