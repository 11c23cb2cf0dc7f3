#include "platform/Platform.h"

namespace platform {

Platform& Current() {
  static Platform current;
  return current;
}

}  // namespace platform
