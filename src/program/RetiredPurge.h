#pragma once
// Deleting retired "_OLD" directories once they are more than 60 days old.
#include <string>

// Never fails: whatever goes wrong inside is left for the next run.
void PurgeRetiredDirectory(const std::u16string& Dir);

// The stamp of a retired directory: the six characters after the first
// "_OLD" of Dir (day, month, two-digit year), fewer where the path ends
// sooner; empty when Dir holds no "_OLD".
std::u16string RetirementStamp(const std::u16string& Dir);
