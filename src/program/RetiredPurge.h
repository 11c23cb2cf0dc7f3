#pragma once
// Deleting retired "_OLD" directories once they are more than 60 days old.
#include <string>
#include <utility>
#include <vector>

class PurgeHold;

// Never fails: whatever goes wrong inside is left for the next run. A folder
// that `hold` holds is left alone.
void PurgeRetiredDirectory(const std::u16string& Dir, const PurgeHold* hold = nullptr);

// Whether the stamp of Dir says it is due: a valid date more than 60 days
// before today.
bool PurgeDue(const std::u16string& Dir);

// Why the purge leaves a folder that is due alone.
enum class PurgeKeptReason {
  LiveServer,  // it is, holds or lies inside a folder that a live server uses
  LookFailed,  // a part of the look for live servers failed: one might use it
};

// A folder due for the purge that the run keeps, spelled as the run passes
// it, and why. `evidence` says what names the live server's folder
// (LiveServer); `failedParts` which parts of the look failed (LookFailed).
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
