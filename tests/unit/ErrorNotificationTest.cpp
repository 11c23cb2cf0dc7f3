#include "SoundTimeline.h"
#include "TestFake.h"
#include "beeper/Beeper.h"
#include "errorbox/ErrorNotification.h"

namespace {

using platform::fake::SoundEvent;

constexpr std::uint32_t kKeyDown = 0x0100, kUniChar = 0x0109, kAfterKeys = 0x010A;
constexpr std::uint32_t kMouseMove = 0x0200, kLeftDown = 0x0201, kMouseHWheel = 0x020E, kAfterMouse = 0x020F;
constexpr std::uint32_t kPaint = 0x000F, kTimer = 0x0113;

class ErrorNotificationTest : public FakeTest {
 protected:
  ~ErrorNotificationTest() override {
    SoundMode = 1;
    ErrorCaptionSuffix.clear();
    InputBlocked = false;
  }
  // Waits until the shared beeper has played everything handed to it.
  std::string Heard() {
    TbtBeeper* beeper = SharedBeeper();
    return beeper == nullptr ? "" : sound_timeline::Played(os.sound, *beeper);
  }
};

TEST_F(ErrorNotificationTest, TheBoxCarriesTheCaptionTheErrorIconAndOneButtonWithTheAlertTone) {
  ShowErrorMessage(u"Arquivo N\u00E3o Encontrado");
  ASSERT_EQ(os.application.boxes.size(), 1u);
  const auto& box = os.application.boxes[0];
  EXPECT_EQ(box.text, u"Arquivo N\u00E3o Encontrado");
  EXPECT_EQ(box.caption, u"ERRO    ");
  EXPECT_EQ(box.flags, 0x10u);  // MB_ICONERROR with MB_OK
  EXPECT_EQ(Heard(), "850/950");
  EXPECT_TRUE(os.application.messageBeeps.empty());
  EXPECT_TRUE(os.application.blockInputCalls.empty());
}

TEST_F(ErrorNotificationTest, TheSuffixFollowsTheCaptionDirectly) {
  ErrorCaptionSuffix = u"fbsweep";
  ShowErrorMessage(u"x");
  EXPECT_EQ(os.application.boxes.at(0).caption, u"ERRO    fbsweep");
}

TEST_F(ErrorNotificationTest, TheSoundModeChoosesTheAlert) {
  const struct {
    std::int32_t mode;
    bool skipSystemBeep;
    const char* tone;
    size_t messageBeeps;
  } rows[] = {
      {1, false, "850/950", 0}, {1, true, "850/950", 0}, {2, false, "", 1},
      {2, true, "", 0},         {0, false, "", 0},       {3, false, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", skip " << row.skipSystemBeep);
    SoundMode = row.mode;
    os.application.messageBeeps.clear();
    AlertSound(row.skipSystemBeep);
    EXPECT_EQ(Heard(), row.tone);
    ASSERT_EQ(os.application.messageBeeps.size(), row.messageBeeps);
    if (row.messageBeeps == 1) {
      EXPECT_EQ(os.application.messageBeeps[0], 0x10u);  // MB_ICONERROR
    }
  }
}

TEST_F(ErrorNotificationTest, InModeTwoTheBoxMakesNoBeepOfItsOwnAndOtherModesMakeNoTone) {
  for (std::int32_t mode : {0, 2, 3}) {
    SoundMode = mode;
    ShowErrorMessage(u"x");
  }
  EXPECT_EQ(os.application.boxes.size(), 3u);
  EXPECT_TRUE(os.application.messageBeeps.empty());
  EXPECT_EQ(SharedBeeper(), nullptr) << "a beeper was made with no tone to play";
}

TEST_F(ErrorNotificationTest, TwoBoxesShareOneBeeperOwnedByTheApplicationObject) {
  ShowErrorMessage(u"first");
  TbtBeeper* beeper = SharedBeeper();
  ASSERT_NE(beeper, nullptr);
  ShowErrorMessage(u"second");
  EXPECT_EQ(SharedBeeper(), beeper);
  EXPECT_EQ(application.ComponentCount(), 1);
  EXPECT_EQ(beeper->Owner(), &application);
  EXPECT_EQ(Heard(), "850/950 850/950");
}

TEST_F(ErrorNotificationTest, TheBeeperGoesWithItsApplicationObject) {
  {
    TApplication program;
    PlayTone(440, 10);
    ASSERT_NE(SharedBeeper(), nullptr);
    EXPECT_EQ(SharedBeeper()->Owner(), &program);
  }
  EXPECT_EQ(SharedBeeper(), nullptr);  // the outer object owns none
  PlayTone(440, 10);
  ASSERT_NE(SharedBeeper(), nullptr);
  EXPECT_EQ(SharedBeeper()->Owner(), &application);
}

TEST_F(ErrorNotificationTest, ABlockedInputIsReleasedAndItsQueuedInputDroppedBeforeTheAlert) {
  InputBlocked = true;
  os.application.messages = {kKeyDown, kPaint};
  int drainsSeen = 0;
  os.application.onDrain = [&] {
    // Input that arrives while the queue is pumped is what the flush drops.
    if (++drainsSeen == 1) os.application.messages = {kLeftDown, kTimer, kUniChar};
    EXPECT_EQ(SharedBeeper(), nullptr) << "the alert started before the release";
  };
  bool boxShown = false;
  os.application.onMessageBox = [&](const platform::fake::FakeApplication::Box&) {
    boxShown = true;
    EXPECT_FALSE(InputBlocked);
    EXPECT_EQ(os.application.blockInputCalls, std::vector<bool>{false});
    EXPECT_EQ(os.application.removed, (std::vector<std::uint32_t>{kUniChar, kLeftDown}));
    EXPECT_EQ(os.application.drains, 2);
    EXPECT_NE(SharedBeeper(), nullptr) << "the tone comes before the box";
  };
  ShowErrorMessage(u"x");
  os.application.onDrain = nullptr;  // the beeper pumps messages again when it goes
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(os.application.dispatched, (std::vector<std::uint32_t>{kKeyDown, kPaint, kTimer}));
}

TEST_F(ErrorNotificationTest, ReleasingWithoutFlushKeepsTheQueuedInput) {
  InputBlocked = true;
  os.application.inputBlocked = true;
  os.application.messages = {kKeyDown, kLeftDown};
  ReleaseInputBlock(false);
  EXPECT_FALSE(InputBlocked);
  EXPECT_FALSE(os.application.inputBlocked);
  EXPECT_TRUE(os.application.removed.empty());
  EXPECT_EQ(os.application.dispatched, (std::vector<std::uint32_t>{kKeyDown, kLeftDown}));
}

TEST_F(ErrorNotificationTest, TheFlushDropsKeyboardThenMouseMessagesAndNothingElse) {
  os.application.messages = {kPaint,      kLeftDown, kKeyDown, kAfterKeys, kMouseHWheel,
                             kAfterMouse, kUniChar,  kTimer,   kMouseMove, 0x00FF};
  FlushInputMessages();
  EXPECT_EQ(os.application.removed,
            (std::vector<std::uint32_t>{kKeyDown, kUniChar, kLeftDown, kMouseHWheel, kMouseMove}));
  EXPECT_EQ(os.application.messages, (std::vector<std::uint32_t>{kPaint, kAfterKeys, kAfterMouse, kTimer, 0x00FF}));
  EXPECT_EQ(os.application.drains, 0) << "dropped messages must not be dispatched";
}

TEST(ErrorNotificationWithoutApplication, AToneNeedsAnOwner) {
  platform::fake::FakeWindows os;
  EXPECT_THROW(PlayTone(850, 950), std::logic_error);
}

}  // namespace
