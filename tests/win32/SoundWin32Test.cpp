// The sound area, the file read and the message-queue removal on the real
// backend.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "beeper/Beeper.h"
#include "errorbox/ErrorNotification.h"
#include "platform/Platform.h"
#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(h);
}

// The real sound area, with every call counted so a test can wait for the
// beeper's worker to reach the end of its queue.
class CountingSound final : public platform::Sound {
 public:
  explicit CountingSound(platform::Sound& real) : real_(real) {}
  bool Beep(std::uint32_t frequency, std::uint32_t milliseconds) override {
    bool ok = real_.Beep(frequency, milliseconds);
    Note("beep " + std::to_string(frequency) + "/" + std::to_string(milliseconds) + (ok ? "" : " failed"));
    return ok;
  }
  std::uint32_t PlatformId() override { return real_.PlatformId(); }
  std::uint8_t PortIn(std::uint16_t port) override { return real_.PortIn(port); }
  void PortOut(std::uint16_t port, std::uint8_t value) override { real_.PortOut(port, value); }
  void Sleep(std::uint32_t milliseconds) override {
    real_.Sleep(milliseconds);
    Note("rest " + std::to_string(milliseconds));
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    changed_.notify_all();
  }
  platform::Sound& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

TEST(SoundWin32, BeepSoundsOnTheNtFamilyWhereThePortsStayShut) {
  auto& sound = platform::Snd();
  EXPECT_EQ(sound.PlatformId(), platform::kPlatformWin32Nt);
  EXPECT_TRUE(sound.Beep(440, 50)) << "Beep failed with error " << GetLastError();
  // Port I/O would be a privileged instruction here: it must do nothing.
  sound.PortOut(0x61, 0x03);
  EXPECT_EQ(sound.PortIn(0x61), 0);
}

TEST(SoundWin32, TheBeeperPlaysASongFileOnItsOwnThread) {
  ScratchFolder folder;
  const std::u16string file = folder.Root() + u"tunes.txt";
  std::u16string text = u"Intro: A_1,60, REST,40, C_2,60, FINE";
  WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));

  CountingSound counting(platform::Snd());
  platform::Platform areas = platform::Current();
  areas.sound = &counting;
  platform::ScopedPlatform installed(areas);
  {
    TbtBeeper beeper(nullptr);
    beeper.PlayTextFile(file, u"Intro");
    EXPECT_EQ(counting.WaitFor(3), (std::vector<std::string>{"beep 440/60", "rest 40", "beep 523/60"}));
  }
}

TEST(SoundWin32, ReadWholeFileGivesTheBytesOrTheWindowsError) {
  ScratchFolder folder;
  const std::string bytes("I\0n\0\r\0\n\0\xFF\xFE", 10);
  WriteBytes(folder.Root() + u"song.txt", bytes);
  WriteBytes(folder.Root() + u"empty.txt", "");
  folder.MakeDir(u"folder");
  std::uint32_t error = 0;
  EXPECT_EQ(platform::Files().ReadWholeFile(folder.Root() + u"song.txt", error), bytes);
  EXPECT_EQ(platform::Files().ReadWholeFile(folder.Root() + u"empty.txt", error), std::string());
  EXPECT_EQ(platform::Files().ReadWholeFile(folder.Root() + u"missing.txt", error), std::nullopt);
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::Files().ReadWholeFile(folder.Root() + u"folder", error), std::nullopt);
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

std::vector<UINT> Drain() {
  std::vector<UINT> left;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
  return left;
}

TEST(SoundWin32, TheFlushDropsOnlyQueuedKeyboardAndMouseMessages) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread gets its queue
  Drain();
  const DWORD self = GetCurrentThreadId();
  for (UINT m : {WM_USER + 1u, static_cast<UINT>(WM_KEYDOWN), static_cast<UINT>(WM_LBUTTONDOWN),
                 static_cast<UINT>(WM_CHAR), WM_APP + 2u, static_cast<UINT>(WM_MOUSEHWHEEL)}) {
    ASSERT_TRUE(PostThreadMessageW(self, m, 0, 0));
  }
  FlushInputMessages();
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1u, WM_APP + 2u}));
}

}  // namespace
