#include "platform/Wildcard.h"

namespace platform {
namespace {

// "*" and "?" only; a "*" that fails to match moves on one character, so
// the cost stays linear in practice and never recurses.
bool MatchesPlain(std::u16string_view mask, std::u16string_view name) {
  size_t m = 0, n = 0, starM = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++m, ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++, starN = n;
    } else if (starM != std::u16string_view::npos) {
      m = starM + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesWildcard(std::u16string_view mask, std::u16string_view name) {
  if (mask == u"*.*" || mask == u"*") return true;
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == u".*" && name.find(u'.') == std::u16string_view::npos &&
      MatchesPlain(mask.substr(0, mask.size() - 2), name)) {
    return true;
  }
  return MatchesPlain(mask, name);
}

}  // namespace platform
