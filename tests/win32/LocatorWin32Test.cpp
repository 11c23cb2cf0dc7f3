// The short form of the located directory, as the real file system gives it.
#include <gtest/gtest.h>

#include "../contract/MachineWorld.h"
#include "firebird/Locator.h"
#include "platform/Platform.h"

namespace {

TEST(LocatorWin32, ShortPathIsTheEightDotThreeFormOfTheLocatedFolder) {
  auto world = MakeMachineWorld();
  world->SetEnv(u"ProgramFiles", world->Root() + u"Program Files (x86)");
  world->SetEnv(u"ProgramFiles(x86)", std::nullopt);
  world->MakeFile(u"Program Files\\Firebird\\Firebird Server 2.5\\bin\\fbclient.dll");
  world->MakeFile(u"Program Files\\Firebird\\Firebird Server 2.5\\bin\\fbserver.exe");

  const auto located = GetFirebirdDirectory(false);
  EXPECT_EQ(located, AsciiUpper(world->Root()) + u"PROGRAM FILES\\FIREBIRD\\FIREBIRD SERVER 2.5\\bin\\");
  const auto shortForm = GetFirebirdDirectory(true);
  EXPECT_LT(shortForm.size(), located.size());
  EXPECT_EQ(shortForm.find(u' '), std::u16string::npos);
  EXPECT_EQ(shortForm.back(), u'\\');
  EXPECT_TRUE(platform::Files().FileExists(shortForm + u"fbserver.exe"));
}

}  // namespace
