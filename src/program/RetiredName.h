#pragma once
// The names the run acts on: the marker "_RT_" of a folder to remove, and the
// retired name of a directory: the marker "_OLD", the time stamp written
// after it when a "_RT_" directory is retired, and that stamp read back by
// the purge. Any path that holds the marker goes to the purge, whoever
// named it so.
#include <string>
#include <string_view>

#include "support/DateTime.h"

inline constexpr std::u16string_view kRunFolderMarker = u"_RT_";
inline constexpr std::u16string_view kRetiredMarker = u"_OLD";

// Whether `path` holds the "_RT_" marker anywhere (retired or not).
bool IsRunFolderPath(const std::u16string& path);

// Whether `path` holds the marker anywhere.
bool IsRetiredPath(const std::u16string& path);

// The name a directory is retired under: `trimmedDir` + "_OLD" + the moment
// of the call as DDMMYY_HHNNSS (local time).
std::u16string RetiredName(const std::u16string& trimmedDir);

// The stamp of a retired directory: the six characters after the first
// "_OLD" of Dir (day, month, two-digit year), fewer where the path ends
// sooner; empty when Dir holds no "_OLD".
std::u16string RetirementStamp(const std::u16string& Dir);

// The day Dir was retired on, read from its stamp (always written day
// first, whatever the user's regional settings); 0 when it has none.
support::TDateTime RetiredOn(const std::u16string& Dir);
