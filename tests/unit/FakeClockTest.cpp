#include "support/DateTime.h"

#include "TestFake.h"

namespace {

class FakeClockTest : public FakeTest {};

TEST_F(FakeClockTest, SleepMovesVirtualTimeAndTheTickCounterWraps) {
  os.clock.now = {2026, 12, 31, 23, 59, 59, 500};
  os.clock.SetTick(0xFFFFFF00u);
  os.clock.Sleep(900);
  EXPECT_EQ(os.clock.TickCount(), 900u - 0x100u);
  auto t = os.clock.Now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.millisecond, 400);
  EXPECT_EQ(os.clock.Sleeps(), std::vector<std::uint32_t>{900});
  EXPECT_EQ(support::Today(), *support::TryEncodeDate(2027, 1, 1));
}

}  // namespace
