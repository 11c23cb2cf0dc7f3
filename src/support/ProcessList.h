#pragma once
// The running processes as a string list: one entry per process, in the
// order of the system's snapshot, with the process identifier attached.
#include "support/StringList.h"

// Fills List (cleared first) with the image of every running process: its
// file name, or with FullPath its full path where that can be read (the
// file name otherwise). PID 0 is listed as "System Idle Process". False,
// with the list left empty, when the snapshot cannot be taken.
bool RunningProcesses(TStringList& List, bool FullPath);
