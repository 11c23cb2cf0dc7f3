/*
 * Appends changes to a log in call order, passing each to the listener, and counts the log afresh
 * on request.
 */
#include "platform/recording/Recorder.h"

namespace platform::recording {

bool ChangesMachine(ChangeKind kind) { return kind != ChangeKind::AttributesSet && kind != ChangeKind::ProgramWaited; }

void Recorder::Record(Change change) {
  changes_.push_back(std::move(change));
  // `change` is moved from by now, so the listener gets the stored element, a reference the next
  // Record may invalidate.
  if (onChange) onChange(changes_.back());
}

int Recorder::MachineChanges() const {
  int n = 0;
  for (const auto& c : changes_) {
    if (ChangesMachine(c.kind) && c.done) ++n;
  }
  return n;
}

}  // namespace platform::recording
