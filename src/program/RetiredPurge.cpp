#include "program/RetiredPurge.h"

#include <algorithm>

#include "files/Deletion.h"
#include "platform/Platform.h"
#include "program/RetiredName.h"
#include "support/ConsoleOut.h"
#include "support/DateTime.h"
#include "support/Strings.h"

bool PurgeHold::Holds(const std::u16string& Dir) const {
  return std::any_of(kept_.begin(), kept_.end(), [&Dir](const PurgeKept& kept) { return kept.path == Dir; });
}

std::optional<support::TDateTime> FirstPurgeDay(const std::u16string& Dir, int purgeAfterDays) {
  if (!IsRetiredPath(Dir)) return std::nullopt;
  const support::TDateTime retiredOn = RetiredOn(Dir);
  if (retiredOn <= 0) return std::nullopt;
  return retiredOn + purgeAfterDays + 1;
}

bool PurgeDue(const std::u16string& Dir, int purgeAfterDays) {
  const auto first = FirstPurgeDay(Dir, purgeAfterDays);
  return first && support::Today() >= *first;
}

void PurgeRetiredDirectory(const std::u16string& Dir, const PurgeHold* hold, int purgeAfterDays) {
  try {
    if (hold && hold->Holds(Dir)) return;
    const std::u16string stamp = RetirementStamp(Dir);
    if (PurgeDue(Dir, purgeAfterDays)) {
      support::WriteLine(u"Excluindo Dir OLD:" + stamp);
      DeleteFiles(Dir, u"*.*", false, 0, false, 2, u"<");
      RemoveSubdirectories(Dir, true);
      DeleteDirectory(Dir);
      platform::Time().Sleep(1000);
    }
  } catch (...) {
    // The purge of one folder is a guarded step: whatever fails in it (a
    // file in use, a failed console line) leaves that folder for the next run,
    // and the run goes on with the next candidate.
  }
}
