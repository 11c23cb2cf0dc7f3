#include "program/RetiredPurge.h"

#include <algorithm>

#include "files/Deletion.h"
#include "platform/Platform.h"
#include "program/RetiredName.h"
#include "support/ConsoleOut.h"
#include "support/DateTime.h"
#include "support/Strings.h"

namespace {
constexpr int kMaxAgeDays = 60;
}  // namespace

bool PurgeHold::Holds(const std::u16string& Dir) const {
  return std::any_of(kept_.begin(), kept_.end(), [&Dir](const PurgeKept& kept) { return kept.path == Dir; });
}

bool PurgeDue(const std::u16string& Dir) {
  if (!IsRetiredPath(Dir)) return false;
  const support::TDateTime retiredOn = DDMMYYToDate(RetirementStamp(Dir), 0);
  return retiredOn > 0 && retiredOn < support::Today() - kMaxAgeDays;
}

void PurgeRetiredDirectory(const std::u16string& Dir, const PurgeHold* hold) {
  try {
    if (hold && hold->Holds(Dir)) return;
    const std::u16string stamp = RetirementStamp(Dir);
    if (PurgeDue(Dir)) {
      support::WriteLine(u"Excluindo Dir OLD:" + stamp);
      DeleteFiles(Dir, u"*.*", false, 0, false, 2, u"<");
      RemoveSubdirectories(Dir, true);
      DeleteDirectory(Dir);
      platform::Time().Sleep(1000);
    }
  } catch (...) {
  }
}
