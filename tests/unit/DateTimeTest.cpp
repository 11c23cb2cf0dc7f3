#include "support/DateTime.h"

#include "TestFake.h"

namespace {

TEST(DateTime, EncodeDecodeRoundTrip) {
  EXPECT_EQ(*support::TryEncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(*support::TryEncodeDate(1900, 1, 1), 2);
  EXPECT_FALSE(support::TryEncodeDate(2023, 2, 29).has_value());
  auto t = support::DecodeDateTime(*support::TryEncodeDate(2021, 3, 5) + *support::TryEncodeTime(14, 3, 8, 0));
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 3);
  EXPECT_EQ(t.second, 8);
  EXPECT_EQ(t.millisecond, 0);
}

TEST(DateTime, DosDateTime) {
  std::uint32_t dos = (((41u << 9) | (3u << 5) | 5u) << 16) | ((14u << 11) | (3u << 5) | 4u);
  EXPECT_EQ(*support::DosDateTimeToDateTime(dos),
            *support::TryEncodeDate(2021, 3, 5) + *support::TryEncodeTime(14, 3, 8, 0));
  EXPECT_FALSE(support::DosDateTimeToDateTime(0xFFFFFFFFu).has_value());
  EXPECT_FALSE(support::DosDateTimeToDateTime(0).has_value());  // month 0
}

}  // namespace
