#pragma once
// How FindFirstFileW matches a long name against a mask: "*" any run, "?"
// one character, "*" and "*.*" everything, and "name.*" also the name with
// no extension at all. Letter case is the caller's: fold both sides first.
#include <string_view>

namespace platform {

bool MatchesWildcard(std::u16string_view mask, std::u16string_view name);

}  // namespace platform
