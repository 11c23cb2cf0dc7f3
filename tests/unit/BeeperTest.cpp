#include <atomic>
#include <future>
#include <memory>

#include "SoundTimeline.h"
#include "TestFake.h"
#include "beeper/Beeper.h"

namespace {

using platform::fake::SoundEvent;
using sound_timeline::Played;
using sound_timeline::PlayedEvents;

class BeeperTest : public FakeTest {
 protected:
  std::string Play() { return Played(os.sound, *beeper); }
  std::unique_ptr<TbtBeeper> beeper = std::make_unique<TbtBeeper>(nullptr);
};

TEST_F(BeeperTest, CommandsPlayInOrderEachAfterThePreviousHasEnded) {
  beeper->BeepFor(440, 100);
  beeper->PauseFor(300);
  beeper->BeepFor(1, 300);  // tone 1 is a rest too
  beeper->Beep(880);        // the default beat: 1000 ms
  beeper->Pause();
  beeper->BeepFor(0, 0);
  auto events = PlayedEvents(os.sound, *beeper);
  EXPECT_EQ(sound_timeline::Describe(events), "440/100 -/300 -/300 880/1000 -/1000 0/0");
  std::vector<std::uint64_t> starts;
  for (const auto& e : events) starts.push_back(e.at);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 100, 400, 700, 1700, 2700}));
}

TEST_F(BeeperTest, TheBeatSetsTheLengthOfBeepAndPause) {
  EXPECT_EQ(beeper->BeatDuration(), TBeatDuration::bd_1000);
  const struct {
    TBeatDuration beat;
    const char* played;
  } rows[] = {
      {TBeatDuration::bd_1500, "440/1500 -/1500"},
      {TBeatDuration::bd_500, "440/500 -/500"},
      {TBeatDuration::bd_2000, "440/2000 -/2000"},
      {TBeatDuration::bd_2000, "440/2000 -/2000"},  // the same value again changes nothing
      {TBeatDuration::bd_1000, "440/1000 -/1000"},
  };
  for (const auto& row : rows) {
    beeper->SetBeatDuration(row.beat);
    EXPECT_EQ(beeper->BeatDuration(), row.beat);
    beeper->Beep(440);
    beeper->Pause();
    EXPECT_EQ(Play(), row.played) << static_cast<int>(row.beat);
  }
}

TEST_F(BeeperTest, BeepSequenceTakesPairsAndIgnoresAnOddElement) {
  const struct {
    std::vector<std::uint32_t> elements;
    const char* played;
  } rows[] = {
      {{440, 100, 880}, "440/100"},       {{}, ""}, {{440}, ""}, {{440, 100, 1, 50, 660, 70}, "440/100 -/50 660/70"},
      {{0x10000u + 440, 100}, "440/100"},  // the tone is the low 16 bits
  };
  for (const auto& row : rows) {
    beeper->BeepSequence(row.elements);
    EXPECT_EQ(Play(), row.played) << row.elements.size() << " elements";
  }
}

TEST_F(BeeperTest, EveryPresetQueuesItsMelody) {
  const struct {
    TPresetSound preset;
    size_t notes;
    std::uint32_t totalMs;
  } rows[] = {
      {TPresetSound::psOK, 3, 300},         {TPresetSound::psError, 3, 850},   {TPresetSound::psWelcome, 7, 700},
      {TPresetSound::psEmergency, 8, 1600}, {TPresetSound::psWrong, 14, 1000}, {TPresetSound::psCall, 3, 1250},
      {TPresetSound::psOfficial, 15, 3000}, {TPresetSound::psDaze, 12, 1200},  {TPresetSound::psFall, 12, 1200},
      {TPresetSound::psChord, 12, 960},     {TPresetSound::psWhisle, 4, 320},  {TPresetSound::psHanging, 12, 960},
      {TPresetSound::psClimb, 12, 960},
  };
  for (const auto& row : rows) {
    beeper->PlayPresetSound(row.preset);
    auto events = PlayedEvents(os.sound, *beeper);
    std::uint32_t total = 0;
    for (const auto& e : events) total += e.kind == SoundEvent::Kind::Tone ? e.duration : e.value;
    EXPECT_EQ(events.size(), row.notes) << static_cast<int>(row.preset);
    EXPECT_EQ(total, row.totalMs) << static_cast<int>(row.preset);
  }
  beeper->PlayPresetSound(TPresetSound::psError);
  EXPECT_EQ(Play(), "92/150 -/200 65/500");
  beeper->PlayPresetSound(TPresetSound::psEmergency);
  EXPECT_EQ(Play(), "698/200 494/200 698/200 494/200 698/200 494/200 698/200 494/200");
  beeper->PlayPresetSound(static_cast<TPresetSound>(13));
  EXPECT_EQ(Play(), "");
}

TEST_F(BeeperTest, TheDefaultSoundIsAPreset) {
  beeper->PlayDefaultSound();
  EXPECT_EQ(Play(), "932/100 988/100 1046/100");
  beeper->SetDefaultSound(TPresetSound::psWhisle);
  beeper->PlayDefaultSound();
  EXPECT_EQ(Play(), "523/80 698/80 784/80 1046/80");
}

// Without the NT kernel the tone comes from timer channel 2 and the
// speaker's gate and data bits in port 0x61.
TEST_F(BeeperTest, ThePcSpeakerPlaysThroughTheTimerPorts) {
  os.sound.platformId = 1;
  const struct {
    std::uint16_t tone;
    std::uint8_t port61;
    const char* played;
  } cases[] = {
      // 1193181 div 440 = 2711 = 0x0A97
      {440, 0x00, "61:03 43:B6 42:97 42:0A -/100 61:00"},
      // other bits of the port are kept
      {440, 0x30, "61:33 43:B6 42:97 42:0A -/100 61:30"},
      // gate or data already set: only the divisor is written
      {440, 0x01, "42:97 42:0A -/100 61:00"},
      {440, 0x02, "42:97 42:0A -/100 61:00"},
      // the range ends: 40 Hz gives 29829 = 0x7485, 5000 Hz gives 238
      {40, 0x00, "61:03 43:B6 42:85 42:74 -/100 61:00"},
      {5000, 0x00, "61:03 43:B6 42:EE 42:00 -/100 61:00"},
      // outside it the speaker stays off and the length passes in silence
      {30, 0x00, "-/100 61:00"},
      {39, 0x20, "-/100 61:20"},
      {5001, 0x00, "-/100 61:00"},
      // a rest never touches the ports
      {1, 0x03, "-/100"},
  };
  for (const auto& c : cases) {
    os.sound.SetSpeakerPort(c.port61);
    beeper->BeepFor(c.tone, 100);
    EXPECT_EQ(Play(), c.played) << c.tone << " Hz from port value " << int(c.port61);
    if (c.tone != 1) {
      EXPECT_EQ(os.sound.SpeakerPort() & 0x03, 0) << "the speaker was left on";
    }
  }
}

TEST_F(BeeperTest, ACommandQueuedWhileTheWorkerGoesToSleepStillPlays) {
  // Each push meets the worker just as it finds the queue empty, or asleep.
  // A lost wake-up would leave the tone queued and the wait would time out.
  // Pushing after a varying spin walks the push across the worker's path
  // from its last tone to its sleep.
  std::atomic<unsigned> spin{0};
  for (std::uint16_t i = 0; i < 1000; ++i) {
    for (unsigned k = 0; k < (i * 37u) % 1500u; ++k) spin.fetch_add(1, std::memory_order_relaxed);
    beeper->BeepFor(static_cast<std::uint16_t>(100 + i), 1);
    ASSERT_TRUE(os.sound.WaitFor([&](const std::vector<SoundEvent>& e) { return e.size() == i + 1u; }))
        << "tone " << i << " was never played";
  }
}

TEST_F(BeeperTest, DestructionLetsThePlayingCommandEndAndDropsTheRest) {
  std::promise<void> playing, release;
  std::shared_future<void> released = release.get_future().share();
  bool held = false;  // touched by the worker only
  os.sound.onEvent = [&](const SoundEvent&) {
    if (held) return;
    held = true;
    playing.set_value();
    released.wait();
  };
  for (std::uint16_t i = 0; i < 10; ++i) beeper->BeepFor(static_cast<std::uint16_t>(400 + i), 100);
  // The worker is held inside the first tone, and the pushes did not wait for it.
  ASSERT_EQ(playing.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // Destruction asks the worker to stop before it pumps messages: letting
  // the tone end only then shows that the stop comes after the playing command.
  os.application.onDrain = [&] { release.set_value(); };
  beeper.reset();

  EXPECT_EQ(sound_timeline::Describe(os.sound.Events()), "400/100");
  EXPECT_EQ(os.clock.ElapsedMs(), 100u) << "destruction returned before the tone had ended";
  EXPECT_EQ(os.application.drains, 1);
}

TEST_F(BeeperTest, ABeeperThatNeverPlayedIsDestroyedAtOnce) {
  beeper.reset();
  EXPECT_TRUE(os.sound.Events().empty());
  EXPECT_EQ(os.clock.ElapsedMs(), 0u);
}

class BeeperQueue : public FakeTest {};

TEST_F(BeeperQueue, PushTopPutsACommandNextAndTheQueueFreesWhatWasNeverPopped) {
  TQueueList queue(nullptr);
  EXPECT_EQ(queue.Pop(), nullptr);
  queue.PushTop(std::make_unique<TCmd>(1, 10));  // into an empty queue
  queue.Push(std::make_unique<TCmd>(2, 20));
  queue.PushTop(std::make_unique<TCmd>(3, 30));
  queue.Push(std::make_unique<TCmd>(4, 40));
  auto first = queue.Pop();
  auto second = queue.Pop();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Tone, 3);
  EXPECT_EQ(second->Tone, 1);
  // 2 and 4 stay queued; the queue frees them (the leak checker watches).
}

}  // namespace
