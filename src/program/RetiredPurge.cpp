#include "program/RetiredPurge.h"

#include <algorithm>

#include "files/Deletion.h"
#include "platform/Platform.h"
#include "support/ConsoleOut.h"
#include "support/DateTime.h"
#include "support/Strings.h"

namespace {
constexpr int kMaxAgeDays = 60;
}

std::u16string RetirementStamp(const std::u16string& Dir) {
  const int p = support::Pos(u"_OLD", Dir);
  if (p == 0) return {};
  const size_t stampAt = static_cast<size_t>(p - 1) + 4;
  return Dir.substr(std::min(stampAt, Dir.size()), 6);
}

void PurgeRetiredDirectory(const std::u16string& Dir) {
  try {
    if (support::Pos(u"_OLD", Dir) == 0) return;
    const std::u16string stamp = RetirementStamp(Dir);
    const support::TDateTime retiredOn = DDMMYYToDate(stamp, 0);
    if (retiredOn > 0 && retiredOn < support::Today() - kMaxAgeDays) {
      support::WriteLine(u"Excluindo Dir OLD:" + stamp);
      DeleteFiles(Dir, u"*.*", false, 0, false, 2, u"<");
      RemoveSubdirectories(Dir, true);
      DeleteDirectory(Dir);
      platform::Time().Sleep(1000);
    }
  } catch (...) {
  }
}
