#pragma once
// What the recording layer of the seam keeps: every call that changes the
// machine, in the order the program made it. In a preview the layer records
// the change instead of making it; when it observes a real run it makes the
// change and records how it went.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::recording {

enum class Mode {
  Preview,  // reads reach the machine, changes are recorded instead, time is virtual
  Observe,  // everything reaches the machine; changes are recorded with their outcome
};

enum class ChangeKind {
  FileDeleted,     // path
  FolderDeleted,   // path (an empty folder, or a link as a link)
  TreeDeleted,     // path, with all it holds (the shell's delete)
  Renamed,         // path -> target
  FileWritten,     // path (written whole or appended to)
  FolderCreated,   // path
  AttributesSet,   // path; always a step of deleting that entry
  ProgramStarted,  // path: the command line; target: the working directory
  ProgramWaited,   // path: the command line; done: it ended within the wait (no change)
  ShellStarted,    // path: the file; target: its parameters
  ProcessEnded,    // path: the image file name; pid
};

struct Change {
  ChangeKind kind = ChangeKind::FileDeleted;
  std::u16string path;
  std::u16string target;
  std::uint32_t pid = 0;
  // Observe: the call succeeded. Preview: the layer accepted it, as the
  // machine would have (true), or refused it as the machine would (false).
  bool done = false;
};

// True for the kinds that change the machine on their own (an attribute
// reset only prepares a deletion; a wait changes nothing).
bool ChangesMachine(ChangeKind kind);

class Recorder {
 public:
  explicit Recorder(Mode mode) : mode_(mode) {}
  Mode GetMode() const { return mode_; }
  bool Previewing() const { return mode_ == Mode::Preview; }

  // Keeps the change and tells the listener at once, so that what it
  // announces lies between the program's own lines where it happened.
  void Record(Change change);
  const std::vector<Change>& Changes() const { return changes_; }
  // How many recorded changes changed (or would change) the machine.
  int MachineChanges() const;
  std::function<void(const Change&)> onChange;
  // Told of a deletion (a file, or a tree with all it holds) before it
  // reaches the machine, or previewing, the overlay: what is about to go can
  // still be looked at. Only reads may be made from it.
  std::function<void(ChangeKind kind, const std::u16string& path)> beforeDeletion;
  void AnnounceDeletion(ChangeKind kind, const std::u16string& path) {
    if (beforeDeletion) beforeDeletion(kind, path);
  }

  // The preview's virtual time: sleeps and waits add to it instead of passing.
  void Advance(std::uint32_t milliseconds) { virtualMs_ += milliseconds; }
  std::uint64_t VirtualMs() const { return virtualMs_; }

 private:
  Mode mode_;
  std::vector<Change> changes_;
  // Atomic: a tone played under the preview would sleep on the beeper's own
  // thread (no run plays one; see the error box).
  std::atomic<std::uint64_t> virtualMs_{0};
};

}  // namespace platform::recording
