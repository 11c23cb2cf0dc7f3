#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

Platform Win32Platform::Areas() {
  return Platform{&files_,    &environment_, &console_, &application_,     &clock_,   &locale_,
                  &registry_, &processes_,   &sound_,   &synchronization_, &services_};
}

}  // namespace platform::win32
