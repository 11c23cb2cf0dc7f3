// The retired name: the stamp a retire writes is the one the purge reads.
#include "TestFake.h"
#include "program/RetiredName.h"

namespace {

TEST_F(FakeTest, TheRetiredNameCarriesTheMomentAndThePurgeReadsItsDateBack) {
  os.clock.now = {2024, 7, 3, 4, 5, 9, 0};
  const std::u16string retired = RetiredName(u"C:\\X_RT_25");
  EXPECT_EQ(retired, u"C:\\X_RT_25_OLD030724_040509");
  EXPECT_TRUE(IsRetiredPath(retired));
  EXPECT_FALSE(IsRetiredPath(u"C:\\X_RT_25"));
  EXPECT_EQ(RetirementStamp(retired + u"\\"), u"030724");
  // The first marker of the whole path decides, wherever it stands.
  EXPECT_EQ(RetirementStamp(u"D:\\Backup_OLD010124\\Firebird_OLD020224_000000\\"), u"010124");
  EXPECT_EQ(RetirementStamp(u"C:\\FB_OLD3"), u"3");
  EXPECT_EQ(RetirementStamp(u"C:\\Firebird_RT_25\\"), u"");
}

}  // namespace
