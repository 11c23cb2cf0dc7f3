#pragma once
// Deleting retired "_OLD" directories once they are old enough: more than
// the run's purge wait in days (60 unless the run says otherwise).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/DateTime.h"

// The days a retired folder waits: its stamp must be more than this many
// whole days old, so it goes from day kDefaultPurgeAfterDays + 1 on. A run
// may wait longer (up to kLongestPurgeAfterDays), never less. The purge and
// every deletion day the run lists derive from the one value the run passes.
inline constexpr int kDefaultPurgeAfterDays = 60;
inline constexpr int kLongestPurgeAfterDays = 3650;

class PurgeHold;

// Never fails: whatever goes wrong inside is left for the next run. A folder
// that `hold` holds is left alone.
void PurgeRetiredDirectory(const std::u16string& Dir, const PurgeHold* hold = nullptr,
                           int purgeAfterDays = kDefaultPurgeAfterDays);

// The first day a run purges Dir: its stamp's date plus `purgeAfterDays` + 1;
// nothing when Dir holds no valid stamp (no run purges it then).
std::optional<support::TDateTime> FirstPurgeDay(const std::u16string& Dir, int purgeAfterDays);

// Whether the stamp of Dir says it is due: today is its first purge day or
// later.
bool PurgeDue(const std::u16string& Dir, int purgeAfterDays = kDefaultPurgeAfterDays);

// Why a retired folder due for the purge is kept from it. Every reason the
// run has joins this one list, so that the purge, the report and the
// database list read the same answer.
enum class PurgeKeptReason {
  Held,              // a trusted fbsweep.hold holds it
  LiveServer,        // it is, holds or lies inside a folder that a live server uses
  LookFailed,        // a part of the look for live servers failed: one might use it
  ClockBehindBuild,  // the machine's date reads before this build was made
  HoldLookFailed,    // the look for a fbsweep.hold could not be completed: one might hold it
};

// A folder the run keeps from the purge, spelled as the run passes it, and
// why. `evidence` says what names the live server's folder (LiveServer);
// `failedParts` which parts of the look failed (LookFailed).
struct PurgeKept {
  std::u16string path;
  PurgeKeptReason reason = PurgeKeptReason::LiveServer;
  std::u16string evidence;
  std::vector<std::u16string> failedParts;
};

// Folders the purge leaves alone. A path that holds "_OLD" is not always
// one the run retired.
class PurgeHold {
 public:
  explicit PurgeHold(std::vector<PurgeKept> kept) : kept_(std::move(kept)) {}
  bool Holds(const std::u16string& Dir) const;
  const std::vector<PurgeKept>& Kept() const { return kept_; }

 private:
  std::vector<PurgeKept> kept_;
};
