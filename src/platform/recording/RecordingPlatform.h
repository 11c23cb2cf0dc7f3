#pragma once
// The recording layer over a whole platform: one wrapper at the seam, so a
// preview runs exactly the code a real run runs. Previewing, the machine is
// read but not changed and no time passes (sleeps and waits move a virtual
// clock); observing, everything reaches the machine and the changes are
// recorded as they happen. Install its Areas() with ScopedPlatform.
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/recording/Recorder.h"
#include "platform/recording/RecordingFileSystem.h"
#include "platform/recording/RecordingProcesses.h"

namespace platform::recording {

class RecordingPlatform {
 public:
  RecordingPlatform(const Platform& inner, Mode mode);
  ~RecordingPlatform();
  RecordingPlatform(const RecordingPlatform&) = delete;
  RecordingPlatform& operator=(const RecordingPlatform&) = delete;

  Platform Areas();
  Recorder& GetRecorder() { return recorder_; }

  // Sees every console write before it goes out.
  std::function<void(Stream, const std::u16string&)> onWrite;
  // Sends what the program writes to standard output to standard error, so
  // that standard output can carry a document of its own.
  bool outputToError = false;

 private:
  class VirtualClock;
  class PreviewSound;
  class PreviewApplication;
  class RecordingConsole;

  Platform inner_;
  Recorder recorder_;
  RecordingFileSystem files_;
  RecordingProcesses processes_;
  std::unique_ptr<VirtualClock> clock_;
  std::unique_ptr<PreviewSound> sound_;
  std::unique_ptr<PreviewApplication> application_;
  std::unique_ptr<RecordingConsole> console_;
};

}  // namespace platform::recording
