#pragma once
// Deleting retired "_OLD" directories once they are more than 60 days old.
#include <string>
#include <vector>

// Never fails: whatever goes wrong inside is left for the next run.
void PurgeRetiredDirectory(const std::u16string& Dir);

// Whether the stamp of Dir says it is due: a valid date more than 60 days
// before today.
bool PurgeDue(const std::u16string& Dir);

// Folders the purge leaves alone while this object lives (one at a time),
// spelled as the run passes them: they are, hold or lie inside a folder that
// a live server uses. A path that holds "_OLD" is not always one the run
// retired.
class ScopedPurgeHold {
 public:
  explicit ScopedPurgeHold(std::vector<std::u16string> held);
  ~ScopedPurgeHold();
  ScopedPurgeHold(const ScopedPurgeHold&) = delete;
  ScopedPurgeHold& operator=(const ScopedPurgeHold&) = delete;
  bool Holds(const std::u16string& Dir) const;

 private:
  std::vector<std::u16string> held_;
  ScopedPurgeHold* previous_;
};
