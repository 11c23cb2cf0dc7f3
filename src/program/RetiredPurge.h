#pragma once
// Deleting retired "_OLD" directories once they are more than 60 days old.
#include <string>

// Never fails: whatever goes wrong inside is left for the next run.
void PurgeRetiredDirectory(const std::u16string& Dir);
