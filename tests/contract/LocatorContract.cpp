// Finding the installed server, on real Windows and on the fake alike: the
// four registry sources in their order, both layouts, and the Program Files
// scan.
#include <gtest/gtest.h>

#include "MachineWorld.h"
#include "firebird/Locator.h"
#include "platform/Platform.h"
#include "platform/TextEncoding.h"

namespace {

using View = MachineWorld::View;

struct Source {
  const char16_t* key;
  const char16_t* value;
  View view;
};
// As the installers write them.
const Source kServer64{u"HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances", u"DefaultInstance",
                       View::Bits64};
const Source kCorvaldi{u"HKCU\\Software\\Corvaldi Sistemas\\FireBird", u"Directory", View::Bits64};
const Source kServer32{u"HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances", u"DefaultInstance",
                       View::Bits32};
const Source kInterBase{u"HKLM\\Software\\Borland\\InterBase\\CurrentVersion", u"RootDirectory", View::Bits64};

void Register(MachineWorld& world, const Source& source, const std::u16string& dir) {
  world.AddValue(source.key, source.value, Sz(dir), source.view);
}

void MakeBinLayout(MachineWorld& world, const std::u16string& dir) {
  world.MakeFile(dir + u"\\bin\\fbclient.dll");
  world.MakeFile(dir + u"\\bin\\fbserver.exe");
}
void MakeFlatLayout(MachineWorld& world, const std::u16string& dir) {
  world.MakeFile(dir + u"\\fbclient.dll");
  world.MakeFile(dir + u"\\firebird.exe");
}

// Program Files roots inside the scratch folder, the first as a 32-bit
// process sees it on 64-bit Windows.
void UseScratchProgramFiles(MachineWorld& world) {
  world.SetEnv(u"ProgramFiles", world.Root() + u"PF (x86)");
  world.SetEnv(u"ProgramFiles(x86)", world.Root() + u"PF86");
}

TEST(LocatorContract, EachRegistrySourceAloneIsFound) {
  const Source* sources[] = {&kServer64, &kCorvaldi, &kServer32, &kInterBase};
  for (const Source* source : sources) {
    auto world = MakeMachineWorld();
    UseScratchProgramFiles(*world);
    MakeBinLayout(*world, u"Fb25");
    MakeFlatLayout(*world, u"Fb30");
    // The bin layout registered without a trailing "\", the flat one with it.
    const bool bin = source == &kServer64 || source == &kServer32;
    Register(*world, *source, world->Root() + (bin ? u"Fb25" : u"Fb30\\"));
    EXPECT_EQ(GetFirebirdDirectory(false), world->Root() + (bin ? u"Fb25\\bin\\" : u"Fb30\\"))
        << platform::ToUtf8(source->key);
  }
}

TEST(LocatorContract, FirstSourceThatValidatesWins) {
  {
    auto world = MakeMachineWorld();
    MakeBinLayout(*world, u"Server64");
    MakeFlatLayout(*world, u"Server32");
    Register(*world, kServer64, world->Root() + u"Server64");
    Register(*world, kServer32, world->Root() + u"Server32");
    EXPECT_EQ(GetFirebirdDirectory(false), world->Root() + u"Server64\\bin\\");
  }
  {
    auto world = MakeMachineWorld();
    world->MakeDir(u"Leftover");  // exists, but holds no server
    MakeFlatLayout(*world, u"Server32");
    MakeBinLayout(*world, u"InterBase");
    Register(*world, kServer64, world->Root() + u"Leftover");
    Register(*world, kCorvaldi, world->Root() + u"Nowhere");
    Register(*world, kServer32, world->Root() + u"Server32");
    Register(*world, kInterBase, world->Root() + u"InterBase");
    EXPECT_EQ(GetFirebirdDirectory(false), world->Root() + u"Server32\\");
  }
}

TEST(LocatorContract, ValidateFirebirdRootLayouts) {
  auto world = MakeMachineWorld();
  MakeBinLayout(*world, u"Both");
  MakeFlatLayout(*world, u"Both");
  MakeFlatLayout(*world, u"Flat");
  world->MakeFile(u"ClientOnly\\fbclient.dll");
  world->MakeFile(u"ClientOnly\\bin\\fbclient.dll");
  world->MakeFile(u"DirNotFile\\fbclient.dll");
  world->MakeDir(u"DirNotFile\\firebird.exe");
  world->MakeFile(u"Upper\\BIN\\FBCLIENT.DLL");
  world->MakeFile(u"Upper\\BIN\\FBSERVER.EXE");
  const auto root = world->Root();
  struct Case {
    std::u16string path, expected;
  } cases[] = {
      {root + u"Both", root + u"Both\\bin\\"},  // the bin layout is tested first
      {root + u"Flat\\", root + u"Flat\\"},
      {root + u"ClientOnly", u""},
      {root + u"DirNotFile", u""},
      {root + u"Upper", root + u"Upper\\bin\\"},  // letter case does not matter
      {root + u"Missing", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string path = c.path;
    EXPECT_EQ(ValidateFirebirdRoot(path), !c.expected.empty()) << platform::ToUtf8(c.path);
    EXPECT_EQ(path, c.expected) << platform::ToUtf8(c.path);
  }
}

TEST(LocatorContract, ScanTakesTheFirstRootAndTheFirebirdFolderFirst) {
  {
    auto world = MakeMachineWorld();
    UseScratchProgramFiles(*world);
    world->MakeDir(u"PF\\Firebird\\Empty");
    MakeFlatLayout(*world, u"PF\\Firebird\\Fb30");
    MakeBinLayout(*world, u"PF86\\Firebird\\Fb25");
    const auto upperRoot = AsciiUpper(world->Root());
    EXPECT_EQ(GetFirebirdDirectory(false), upperRoot + u"PF\\FIREBIRD\\FB30\\");
    EXPECT_EQ(ScanProgramFilesForFirebird(), upperRoot + u"PF\\FIREBIRD\\FB30\\");

    world->SetEnv(u"ProgramFiles", std::nullopt);  // only the second root is left
    EXPECT_EQ(GetFirebirdDirectory(false), upperRoot + u"PF86\\FIREBIRD\\FB25\\bin\\");
  }
  {
    auto world = MakeMachineWorld();
    UseScratchProgramFiles(*world);
    MakeFlatLayout(*world, u"PF\\Firebird");
    MakeBinLayout(*world, u"PF\\Firebird\\Fb25");
    EXPECT_EQ(GetFirebirdDirectory(false), AsciiUpper(world->Root()) + u"PF\\FIREBIRD\\");
  }
}

TEST(LocatorContract, NothingInstalledGivesEmptyText) {
  auto world = MakeMachineWorld();
  UseScratchProgramFiles(*world);
  world->MakeDir(u"PF\\Firebird\\Empty");
  world->MakeDir(u"PF86\\Firebird");
  EXPECT_EQ(GetFirebirdDirectory(false), u"");
  EXPECT_EQ(GetFirebirdDirectory(true), u"");
}

}  // namespace
