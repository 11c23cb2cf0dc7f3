#include "program/RetiredPurge.h"

#include "files/Deletion.h"
#include "platform/Platform.h"
#include "support/ConsoleOut.h"
#include "support/DateTime.h"
#include "support/Strings.h"

namespace {
constexpr int kMaxAgeDays = 60;
}

void PurgeRetiredDirectory(const std::u16string& Dir) {
  try {
    const int p = support::Pos(u"_OLD", Dir);
    if (p == 0) return;
    // The six characters after the first "_OLD": the day, month and year
    // the directory was retired.
    const size_t stampAt = static_cast<size_t>(p - 1) + 4;
    const std::u16string stamp = Dir.substr(std::min(stampAt, Dir.size()), 6);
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
