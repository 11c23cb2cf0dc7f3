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

// Folders the purge leaves alone, spelled as the run passes them: they are,
// hold or lie inside a folder that a live server uses. A path that holds
// "_OLD" is not always one the run retired.
class PurgeHold {
 public:
  explicit PurgeHold(std::vector<std::u16string> held) : held_(std::move(held)) {}
  bool Holds(const std::u16string& Dir) const;

 private:
  std::vector<std::u16string> held_;
};
