#pragma once
// Reading a security descriptor into the seam's neutral terms: the same
// reading for what a file's handle gives and for a descriptor made from
// SDDL text, so both are judged alike.
#include "platform/FileSystem.h"

namespace platform::win32 {

// The owner and DACL of `descriptor` (a PSECURITY_DESCRIPTOR, absolute or
// self-relative). A rule whose SID cannot be read keeps an empty SID.
EntrySecurity SecurityOfDescriptor(void* descriptor);

}  // namespace platform::win32
