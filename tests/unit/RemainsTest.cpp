// The search for Firebird a run leaves behind, against the fake Windows:
// each sign, what counts as a server that remains, and that looking changes
// nothing.
#include <variant>

#include "TestFake.h"
#include "firebird/Remains.h"
#include "platform/TextEncoding.h"

namespace {

using platform::fake::FakeRegistry;

constexpr char16_t kUninstall[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kInstances[] = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

platform::ServiceEntry Service(const std::u16string& name, const std::u16string& binaryPath,
                               std::uint32_t startType = platform::kServiceAutoStart,
                               std::uint32_t state = platform::kServiceRunning) {
  return platform::ServiceEntry{name, name + u" display", binaryPath, startType, state};
}

template <class R>
std::vector<R> Of(const std::vector<Remain>& remains) {
  std::vector<R> out;
  for (const auto& r : remains) {
    if (const auto* x = std::get_if<R>(&r)) out.push_back(*x);
  }
  return out;
}

class RemainsTest : public FakeTest {
 protected:
  void AddUninstallEntry(const std::u16string& key, const std::u16string& displayName,
                         FakeRegistry::View view = FakeRegistry::View::Bits64) {
    os.registry.SetString(platform::kHkeyLocalMachine, kUninstall + key, u"DisplayName", displayName, view);
  }
};

TEST_F(RemainsTest, AServiceCountsWhenItsCommandLineNamesAServerProgramAsAWholeFileName) {
  struct Case {
    const char16_t* binaryPath;
    bool server;
  } cases[] = {
      {u"\"D:\\Firebird\\firebird.exe\" -s DefaultInstance", true},
      {u"C:\\Firebird30\\FIREBIRD.EXE -s Segunda", true},
      {u"C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\fbguard.exe -s", true},  // unquoted, with blanks
      {u"\"C:\\fb\\bin\\FbServer.exe\"", true},
      {u"fb_inet_server.exe", true},
      {u"D:/fb/fb_smp_server.exe", true},
      {u"C:\\Windows\\system32\\svchost.exe -k netsvcs", false},
      {u"C:\\tools\\myfirebird.exe", false},  // another program's name ends the same way
      {u"C:\\tools\\firebird.exe.bak", false},
      {u"C:\\firebird.exe\\tool.exe", false},  // a folder of that name
      {u"C:\\tools\\backup.exe --source C:\\Firebird", false},
      {u"", false},
      // Only the program the line starts counts, never one its arguments name.
      {u"agent.exe --stop-service fbserver.exe", false},
      {u"\"C:\\PDV\\agent.exe\" \"D:\\Fb\\firebird.exe\"", false},
      {u"C:\\Program Files\\PDV\\agent.exe --watch C:\\Program Files\\Fb\\bin\\fbserver.exe", false},
      {u"C:\\fb\\bin\\fbserver -a", true},      // Windows adds ".exe"
      {u"\t\"C:\\fb\\bin\\fbguard.exe", true},  // no closing quote
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsServerProgram(c.binaryPath), c.server) << platform::ToUtf8(c.binaryPath);
  }
}

// An unquoted path with blanks is read as the service manager reads it: the
// shortest run of words that names an existing program wins.
TEST_F(RemainsTest, AnUnquotedCommandLineRunsTheFirstExistingProgramAsWindowsReadsIt) {
  const std::u16string line = u"C:\\Program Files\\Firebird\\bin\\fbserver.exe -a";
  EXPECT_TRUE(StartsServerProgram(line));
  os.files.AddFile(u"C:\\Program Files\\Firebird\\bin\\fbserver.exe");
  EXPECT_TRUE(StartsServerProgram(line));
  os.files.AddFile(u"C:\\Program.exe");  // what Windows would start instead
  EXPECT_FALSE(StartsServerProgram(line));

  os.files.AddFile(u"C:\\Tools\\fb watch\\firebird.exe");
  EXPECT_TRUE(StartsServerProgram(u"C:\\Tools\\fb watch\\firebird.exe -s"));
  os.files.AddFile(u"C:\\Tools\\fb.exe");
  EXPECT_FALSE(StartsServerProgram(u"C:\\Tools\\fb watch\\firebird.exe -s"));
}

// Values stored as REG_EXPAND_SZ mean what their writer meant: a 64-bit
// program's %ProgramFiles% is the 64-bit folder, a 32-bit program's the
// 32-bit one, whatever this 32-bit process's own ProgramFiles says.
TEST_F(RemainsTest, ExpandableValuesAreExpandedAsTheirRegistryViewMeansThem) {
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files (x86)");
  os.environment.Set(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  os.environment.Set(u"ProgramW6432", u"C:\\Program Files");
  os.environment.Set(u"SystemDrive", u"C:");
  const std::u16string run = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  os.registry.SetExpandString(platform::kHkeyLocalMachine, run, u"Fb64", u"\"%ProgramFiles%\\Fb64\\firebird.exe\" -a");
  os.registry.SetExpandString(platform::kHkeyLocalMachine, run, u"Fb32", u"%ProgramFiles%\\Fb32\\bin\\fbguard.exe -a",
                              FakeRegistry::View::Bits32);
  os.registry.SetExpandString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"%SystemDrive%\\Fb\\");
  AddUninstallEntry(u"FB_is1", u"Firebird 2.5", FakeRegistry::View::Bits32);
  os.registry.SetExpandString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FB_is1", u"UninstallString",
                              u"\"%ProgramFiles%\\Fb32\\unins000.exe\"", FakeRegistry::View::Bits32);
  os.files.AddFile(u"C:\\Program Files\\Fb64\\firebird.exe");
  os.files.AddFile(u"C:\\Program Files (x86)\\Fb32\\bin\\fbguard.exe");
  os.files.AddFile(u"C:\\Fb\\bin\\fbserver.exe");
  // Decoys where the other view's meaning would look.
  os.files.AddFile(u"C:\\Program Files (x86)\\Fb64\\isql.exe");
  os.files.AddFile(u"C:\\Program Files\\Fb32\\bin\\isql.exe");

  const RemainsSearch search = FindFirebirdRemains({});
  EXPECT_TRUE(search.Complete());
  const auto startup = Of<RemainingStartupEntry>(search.remains);
  ASSERT_EQ(startup.size(), 2u);
  EXPECT_EQ(startup[0].command, u"\"C:\\Program Files\\Fb64\\firebird.exe\" -a");
  EXPECT_EQ(startup[0].serverProgram, u"C:\\Program Files\\Fb64\\firebird.exe");
  EXPECT_EQ(startup[1].serverProgram, u"C:\\Program Files (x86)\\Fb32\\bin\\fbguard.exe");
  const auto instances = Of<RemainingInstance>(search.remains);
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].folder, u"C:\\Fb\\");
  EXPECT_EQ(instances[0].serverProgram, u"C:\\Fb\\bin\\fbserver.exe");
  const auto entries = Of<RemainingUninstallEntry>(search.remains);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].serverProgram, u"C:\\Program Files (x86)\\Fb32\\bin\\fbguard.exe");

  // On 32-bit Windows there is one Program Files, named ProgramFiles.
  os.environment.Unset(u"ProgramW6432");
  os.environment.Unset(u"ProgramFiles(x86)");
  os.environment.Set(u"ProgramFiles", u"C:\\Program Files");
  os.files.AddFile(u"C:\\Program Files\\Fb32\\bin\\fbguard.exe");
  const auto only = Of<RemainingStartupEntry>(FindFirebirdRemains({}).remains);
  ASSERT_EQ(only.size(), 2u);
  EXPECT_EQ(only[0].serverProgram, u"C:\\Program Files\\Fb64\\firebird.exe");
  EXPECT_EQ(only[1].serverProgram, u"C:\\Program Files\\Fb32\\bin\\fbguard.exe");
}

// A variable only a user's logon defines (or one nobody knows) could point
// anywhere: the search says it could not look rather than guess, but only
// where the value could start a server.
TEST_F(RemainsTest, AValueThatUsesAUsersVariableLeavesTheSearchIncomplete) {
  const std::u16string run = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Case {
    const char16_t* command;
    bool complete;
  } cases[] = {
      {u"%APPDATA%\\Fb\\bin\\fbserver.exe -a", false},
      {u"\"%USERPROFILE%\\Fb\\firebird.exe\"", false},
      {u"%FBSERVER% -a", false},                                   // the program's own name hidden
      {u"%SystemDrive%\\Fb\\%LOCALAPPDATA%\\fbguard.exe", false},  // the machine's set, the user's not
      {u"%APPDATA%\\Dropbox\\dropbox.exe /home", true},            // cannot start a server
      {u"C:\\100%\\fbserver.exe", true},                           // a lone "%" is a character
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows machine;
    // Set for the run, as SYSTEM's own: still not the user's who logs on.
    machine.environment.Set(u"APPDATA", u"C:\\Users\\caixa\\AppData\\Roaming");
    machine.environment.Set(u"SystemDrive", u"C:");
    machine.registry.SetExpandString(platform::kHkeyLocalMachine, run, u"Value", c.command);
    const RemainsSearch search = FindFirebirdRemains({});
    EXPECT_EQ(search.Complete(), c.complete) << platform::ToUtf8(c.command);
    if (search.failures.empty()) continue;
    EXPECT_EQ(search.failures[0].part, u"registry:HKLM\\" + run + u"\\Value");
    EXPECT_TRUE(Of<RemainingStartupEntry>(search.remains).empty());
  }
}

// An uninstall entry without a location of its own is placed by its
// uninstaller's folder: one a user's variable names could be anywhere, so
// the search is incomplete; a machine's variable is known whatever the
// letter case it is written in.
TEST_F(RemainsTest, AnUninstallEntryIsPlacedByItsCommandOnlyWhenItsVariablesAreTheMachines) {
  struct Case {
    const char16_t* command;
    bool complete;
    const char16_t* serverProgram;
  } cases[] = {
      {u"\"%SystemDrive%\\Fb\\unins000.exe\"", true, u"C:\\Fb\\firebird.exe"},
      {u"\"%systemdrive%\\Fb\\unins000.exe\"", true, u"C:\\Fb\\firebird.exe"},
      {u"\"%SYSTEMDRIVE%\\Fb\\unins000.exe\"", true, u"C:\\Fb\\firebird.exe"},
      {u"\"%APPDATA%\\Fb\\unins000.exe\"", false, u""},
      {u"\"%appdata%\\Fb\\unins000.exe\"", false, u""},
  };
  for (const auto& c : cases) {
    platform::fake::FakeWindows machine;
    machine.environment.Set(u"SystemDrive", u"C:");
    machine.environment.Set(u"SystemRoot", u"C:\\Windows");
    machine.environment.Set(u"APPDATA", u"C:\\Users\\caixa\\AppData\\Roaming");
    machine.files.AddFile(u"C:\\Fb\\firebird.exe");
    machine.files.AddFile(u"C:\\Users\\caixa\\AppData\\Roaming\\Fb\\firebird.exe");
    machine.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FB_is1", u"DisplayName",
                               u"Firebird 3.0");
    machine.registry.SetExpandString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FB_is1",
                                     u"UninstallString", c.command);
    const RemainsSearch search = FindFirebirdRemains({});
    EXPECT_EQ(search.Complete(), c.complete) << platform::ToUtf8(c.command);
    const auto entries = Of<RemainingUninstallEntry>(search.remains);
    ASSERT_EQ(entries.size(), 1u) << platform::ToUtf8(c.command);
    EXPECT_EQ(entries[0].serverProgram, c.serverProgram) << platform::ToUtf8(c.command);
    if (c.complete) continue;
    ASSERT_EQ(search.failures.size(), 1u);
    EXPECT_EQ(search.failures[0].part, u"registry:HKLM\\" + std::u16string(kUninstall) + u"FB_is1\\UninstallString");
    EXPECT_EQ(search.failures[0].section, u"uninstallEntries");
  }
}

// A folder that exists but cannot be listed might hold a server program;
// one that is missing holds none.
TEST_F(RemainsTest, AFolderThatCannotBeListedIsAFailureAndAMissingOneIsNot) {
  os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"D:\\Fb\\");
  os.files.AddFile(u"D:\\Fb\\firebird.exe");
  os.files.Find(u"D:\\Fb")->refusesListing = true;
  os.files.AddDirectory(u"C:\\Program Files\\Firebird\\Fb3").refusesListing = true;
  const RemainsSearch search = FindFirebirdRemains({u"C:\\Program Files\\Firebird\\Fb3\\", u"C:\\Gone\\"});
  ASSERT_EQ(search.failures.size(), 2u);
  EXPECT_EQ(search.failures[0].part, u"folder:D:\\Fb\\");
  EXPECT_EQ(search.failures[0].windowsError, 5u);
  EXPECT_EQ(search.failures[1].part, u"folder:C:\\Program Files\\Firebird\\Fb3\\");
  const auto instances = Of<RemainingInstance>(search.remains);
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_TRUE(instances[0].serverProgram.empty());

  // A server program found in its "bin\" answers the question all the same.
  os.files.AddFile(u"D:\\Fb\\bin\\fbserver.exe");
  os.files.Find(u"C:\\Program Files\\Firebird\\Fb3")->refusesListing = false;
  const RemainsSearch found = FindFirebirdRemains({u"C:\\Program Files\\Firebird\\Fb3\\"});
  EXPECT_TRUE(found.Complete());
  EXPECT_EQ(Of<RemainingInstance>(found.remains)[0].serverProgram, u"D:\\Fb\\bin\\fbserver.exe");
}

TEST_F(RemainsTest, FindsEachSignAndReadsOnly) {
  os.services.services = {
      Service(u"FirebirdServerSegunda", u"\"D:\\Firebird\\firebird.exe\" -s Segunda"),
      Service(u"Spooler", u"C:\\Windows\\System32\\spoolsv.exe", platform::kServiceAutoStart),
      Service(u"FirebirdGuardianVelho", u"C:\\Fb15\\bin\\fbguard.exe -s", platform::kServiceDisabled,
              platform::kServiceStopped),
  };
  // Deleted between the listing and the question: simply gone.
  os.services.services.push_back({u"Deleted", u"", u"", std::nullopt, platform::kServiceRunning, 1060});

  AddUninstallEntry(u"FBDBServer_3_0_is1", u"Firebird 3.0.7.33374 (x64)");
  os.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FBDBServer_3_0_is1",
                        u"DisplayVersion", u"3.0.7.33374");
  os.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FBDBServer_3_0_is1",
                        u"InstallLocation", u"D:\\Firebird\\");
  os.registry.SetString(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"FBDBServer_3_0_is1",
                        u"UninstallString", u"\"D:\\Firebird\\unins000.exe\"");
  AddUninstallEntry(u"Corvaldi_FB", u"Servidor FireBird Corvaldi", FakeRegistry::View::Bits32);
  AddUninstallEntry(u"7-Zip", u"7-Zip 23.01");
  os.registry.SetDword(platform::kHkeyLocalMachine, std::u16string(kUninstall) + u"NoName", u"Version", 1);

  os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"Segunda", u"D:\\Firebird\\");
  os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"C:\\Gone\\",
                        FakeRegistry::View::Bits32);
  os.files.AddDirectory(u"D:\\Firebird");

  const std::u16string flat = u"C:\\Program Files\\Firebird\\Firebird_3_0\\";
  const std::u16string layered = u"C:\\PROGRAM FILES\\FIREBIRD\\FIREBIRD_2_5\\";
  os.files.AddFile(flat + u"Firebird.exe");
  os.files.AddFile(flat + u"fbclient.dll");
  os.files.AddFile(flat + u"isql.exe");
  os.files.AddFile(layered + u"bin\\fbserver.exe");
  os.files.AddFile(layered + u"bin\\FBGUARD.EXE");
  os.files.AddDirectory(layered + u"fb_inet_server.exe");  // a folder, not a program

  os.environment.Set(u"SystemRoot", u"C:\\Windows");
  os.files.AddFile(u"C:\\Windows\\SysWOW64\\gds32.dll");
  os.files.AddFile(u"C:\\Windows\\System32\\fbclient.dll");

  // The located folder and the scan name the 2.5 folder twice.
  const RemainsSearch search = FindFirebirdRemains({layered + u"bin\\", flat, layered, u"C:\\Missing\\"});
  EXPECT_TRUE(search.Complete());
  const auto& remains = search.remains;

  const auto services = Of<RemainingService>(remains);
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].name, u"FirebirdServerSegunda");
  EXPECT_EQ(services[0].displayName, u"FirebirdServerSegunda display");
  EXPECT_EQ(services[0].binaryPath, u"\"D:\\Firebird\\firebird.exe\" -s Segunda");
  EXPECT_EQ(services[0].startType, platform::kServiceAutoStart);
  EXPECT_EQ(services[0].state, platform::kServiceRunning);
  EXPECT_EQ(services[1].name, u"FirebirdGuardianVelho");
  EXPECT_EQ(services[1].startType, platform::kServiceDisabled);

  const auto entries = Of<RemainingUninstallEntry>(remains);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].view, RegistryView::Bits64);
  EXPECT_EQ(entries[0].key, u"FBDBServer_3_0_is1");  // as the installer spelled it
  EXPECT_EQ(entries[0].displayName, u"Firebird 3.0.7.33374 (x64)");
  EXPECT_EQ(entries[0].version, u"3.0.7.33374");
  EXPECT_EQ(entries[0].installLocation, u"D:\\Firebird\\");
  EXPECT_EQ(entries[0].uninstallString, u"\"D:\\Firebird\\unins000.exe\"");
  EXPECT_EQ(entries[1].view, RegistryView::Bits32);
  EXPECT_EQ(entries[1].key, u"Corvaldi_FB");
  EXPECT_EQ(entries[1].version, u"");

  const auto instances = Of<RemainingInstance>(remains);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].view, RegistryView::Bits64);
  EXPECT_EQ(instances[0].name, u"Segunda");
  EXPECT_EQ(instances[0].folder, u"D:\\Firebird\\");
  EXPECT_TRUE(instances[0].folderExists);
  EXPECT_EQ(instances[1].view, RegistryView::Bits32);
  EXPECT_EQ(instances[1].name, u"DefaultInstance");
  EXPECT_FALSE(instances[1].folderExists);

  std::vector<std::u16string> programs;
  for (const auto& p : Of<RemainingServerProgram>(remains)) programs.push_back(p.path);
  EXPECT_EQ(programs, (std::vector<std::u16string>{layered + u"bin\\FBGUARD.EXE", layered + u"bin\\fbserver.exe",
                                                   flat + u"Firebird.exe"}));

  std::vector<std::u16string> libraries;
  for (const auto& l : Of<RemainingClientLibrary>(remains)) libraries.push_back(l.path);
  EXPECT_EQ(libraries,
            (std::vector<std::u16string>{u"C:\\Windows\\System32\\fbclient.dll", u"C:\\Windows\\SysWOW64\\gds32.dll"}));

  // In the order the kinds are listed.
  EXPECT_TRUE(std::holds_alternative<RemainingService>(remains.front()));
  EXPECT_TRUE(std::holds_alternative<RemainingClientLibrary>(remains.back()));

  // Looking changed nothing, and every key was opened for reading.
  EXPECT_TRUE(os.files.calls.empty());
  EXPECT_EQ(os.registry.openKeys, 0);
  for (const auto& open : os.registry.opens) {
    EXPECT_EQ(open.access & ~(platform::kKeyRead | platform::kKeyWow64_64Key), 0u) << platform::ToUtf8(open.subKey);
  }
}

// A 32-bit program on 64-bit Windows that names System32 gets SysWOW64; the
// real System32 answers to Sysnative, which only such a program sees.
TEST_F(RemainsTest, ClientLibrariesAreLookedForInTheRealSystemFolders) {
  os.environment.Set(u"SystemRoot", u"C:\\WINDOWS");
  os.files.AddFile(u"C:\\WINDOWS\\Sysnative\\gds32.dll");    // the 64-bit System32
  os.files.AddFile(u"C:\\WINDOWS\\System32\\fbclient.dll");  // redirected: really SysWOW64's
  os.files.AddFile(u"C:\\WINDOWS\\SysWOW64\\fbclient.dll");
  std::vector<std::u16string> libraries;
  for (const auto& l : Of<RemainingClientLibrary>(FindFirebirdRemains({}).remains)) libraries.push_back(l.path);
  EXPECT_EQ(libraries,
            (std::vector<std::u16string>{u"C:\\WINDOWS\\System32\\gds32.dll", u"C:\\WINDOWS\\SysWOW64\\fbclient.dll"}));

  os.environment.Unset(u"SystemRoot");
  EXPECT_TRUE(FindFirebirdRemains({}).remains.empty());
}

// Each part that cannot be looked at is said, with its Windows error, and
// the other parts are still searched.
TEST_F(RemainsTest, EveryPartThatCouldNotBeLookedAtIsAFailureAndTheRestIsStillSearched) {
  os.services.services = {Service(u"FirebirdServerDefaultInstance", u"C:\\Fb\\firebird.exe -s")};
  os.services.refused = true;
  os.registry.SetString(platform::kHkeyLocalMachine, kInstances, u"DefaultInstance", u"C:\\Fb\\");
  os.registry.AddKey(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
      .refusedAccess.push_back(platform::kKeyRead | platform::kKeyWow64_64Key);
  os.processes.snapshotFails = true;
  RemainsSearch search = FindFirebirdRemains({});
  ASSERT_EQ(search.remains.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemainingInstance>(search.remains[0]));
  ASSERT_EQ(search.failures.size(), 3u);
  EXPECT_EQ(search.failures[0].part, u"services");
  EXPECT_EQ(search.failures[0].windowsError, 5u);
  EXPECT_EQ(search.failures[1].part, u"registry:HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(search.failures[1].windowsError, 5u);
  EXPECT_EQ(search.failures[2].part, u"processes");
  EXPECT_FALSE(search.Complete());

  // A service whose configuration is refused might be Firebird's; an error
  // inside one part spares the others.
  os.services.refused = false;
  os.services.services.push_back({u"Locked", u"", u"", std::nullopt, platform::kServiceRunning, 5});
  os.registry.AddKey(platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
      .refusedAccess.clear();
  os.processes.snapshotFails = false;
  os.processes.onSnapshot = [] { throw std::runtime_error("snapshot exploded"); };
  search = FindFirebirdRemains({});
  ASSERT_EQ(search.failures.size(), 2u);
  EXPECT_EQ(search.failures[0].part, u"service:Locked");
  EXPECT_EQ(search.failures[0].windowsError, 5u);
  EXPECT_EQ(search.failures[1].part, u"processes");
  EXPECT_EQ(search.failures[1].windowsError, std::nullopt);
  EXPECT_EQ(search.failures[1].message, u"snapshot exploded");
  EXPECT_EQ(Of<RemainingService>(search.remains).size(), 1u);
  EXPECT_EQ(Of<RemainingInstance>(search.remains).size(), 1u);
}

TEST(ServerRemains, OnlyEvidenceOfAServerCounts) {
  const RemainingService service{u"Fb", u"Fb", u"fbserver.exe", platform::kServiceDisabled, platform::kServiceStopped};
  const RemainingUninstallEntry entry{RegistryView::Bits32, u"FB", u"Firebird", u"", u"", u"", u"D:\\Fb\\fbserver.exe"};
  const RemainingUninstallEntry odbc{RegistryView::Bits32, u"FBODBC", u"Firebird ODBC driver", u"", u"", u"", u""};
  const RemainingInstance living{RegistryView::Bits64, u"DefaultInstance", u"D:\\Fb\\", true, u"D:\\Fb\\firebird.exe"};
  const RemainingInstance gone{RegistryView::Bits64, u"DefaultInstance", u"D:\\Fb\\", false, u""};
  const RemainingServerProgram program{u"D:\\Fb\\firebird.exe"};
  const RemainingClientLibrary library{u"C:\\Windows\\System32\\fbclient.dll"};
  struct Case {
    std::vector<Remain> remains;
    bool server;
  } cases[] = {
      {{}, false},
      {{library, library}, false},
      {{gone, library}, false},
      {{service}, true},  // disabled and stopped still counts: one command starts it again
      {{library, entry}, true},
      {{odbc, library}, false},
      {{living}, true},
      {{gone, program}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ServerRemains(cases[i].remains), cases[i].server) << i;
}

}  // namespace
