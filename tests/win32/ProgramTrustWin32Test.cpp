// Reading who may change a program on the real file system. Wine makes the
// rules up from the Unix file (its user owns it, it and SYSTEM have full
// control, everyone may read), so only the reading is shown here; which
// rules refuse a program is shown on the fake.
#include <windows.h>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "files/ProgramTrust.h"
#include "platform/Platform.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

TEST(ProgramTrustWin32, TheOwnerAndRulesOfAProgramAndItsFoldersAreReadAndItIsHeldAgainstWrites) {
  ScratchFolder scratch;
  scratch.MakeFile(u"unins000.exe", 0, 0);
  const std::u16string program = scratch.Root() + u"unins000.exe";
  auto own = platform::Procs().OwnUserSid();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->rfind(u"S-1-5-", 0), 0u);

  std::uint32_t error = 0;
  auto held = platform::Files().HoldProgram(program, error);
  ASSERT_NE(held, nullptr) << error;
  auto security = held->Security(error);
  ASSERT_TRUE(security.has_value()) << error;
  EXPECT_EQ(security->owner.rfind(u"S-1-", 0), 0u);
  EXPECT_TRUE(security->hasDacl);
  bool system = false;
  for (const auto& rule : security->rules) system = system || rule.sid == u"S-1-5-18";
  EXPECT_TRUE(system);
  auto folder = platform::Files().ReadSecurity(scratch.Root(), error);
  ASSERT_TRUE(folder.has_value()) << error;
  EXPECT_FALSE(folder->owner.empty());

  // While held, no one opens it for writing.
  HANDLE writer = CreateFileW(W(program), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  held.reset();

  // What Wine reads passes, as every installation of the end-to-end tier
  // must.
  EXPECT_EQ(CheckProgram(program).refusal, u"");
}

}  // namespace
