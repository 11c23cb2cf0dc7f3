#pragma once
// Process tools: finding running processes by image name, their owners, and
// ending them; the message-pumping wait used between the steps.
#include <cstdint>
#include <functional>
#include <string>

// Process identifiers are unsigned 32-bit values; 0 stands for no process.
// The service stop and the sweep search by file name only, with no excluded
// PID and no owner, through the Sparing forms; the other options are part
// of the operations as they are defined, and no run uses them.

// Sleeps in 100 ms slices, pumping messages after each, until Milliseconds
// have passed on the tick counter (across its wrap) or the application is
// terminated. Runs at least one slice.
void WaitProcessingMessages(std::uint32_t Milliseconds, bool ShowHourglass);
// Ends the processes that FindProcessByName finds, re-checking after each
// attempt and a 900 ms wait: 0 when none was found, otherwise the last
// attempt's result, 1 or -1; -1 as well when the same PID was found again
// three times in a row. At most 20 attempts.
int KillProcessByName(const std::u16string& ProcessName, bool FullPath, std::uint32_t ExcludePid,
                      const std::u16string& Owner);
// The first running process whose image (the file name, or with FullPath the
// full path) equals ProcessName without regard to case, that is not
// ExcludePid (0: none) and that Owner owns (empty: anyone). With FullPath
// false only the file name of ProcessName counts. 0 when there is none.
std::uint32_t FindProcessByName(const std::u16string& ProcessName, bool FullPath, std::uint32_t ExcludePid,
                                const std::u16string& Owner);
// As KillProcessByName and FindProcessByName with the file name only and
// anyone's processes, but every process for which Spare answers true is
// passed over: neither ended nor found.
using SparePredicate = std::function<bool(std::uint32_t Pid, const std::u16string& ExeFile)>;
int KillProcessSparing(const std::u16string& ProcessName, const SparePredicate& Spare);
std::uint32_t FindProcessSparing(const std::u16string& ProcessName, const SparePredicate& Spare);
// Whether the user name of the process's owner is Owner (upper case; the
// domain is not compared). An empty Owner and an owner that cannot be read
// both count as a match; an error gives false.
bool ProcessOwnedBy(std::uint32_t Pid, const std::u16string& Owner);
// The user and domain of the process's owner; true when both were read, and
// otherwise User and Domain are left as they were. Enables the debug
// privilege first, which stays enabled.
bool GetProcessOwner(std::uint32_t Pid, std::u16string& User, std::u16string& Domain);
// Switches a privilege of this program's token on or off; false when it was
// not adjusted (also when the account does not hold it).
bool SetPrivilege(bool Enable, const std::u16string& PrivilegeName);
// TerminateProcess with exit code 0: 1 when it succeeded, otherwise -1. Does
// not wait for the process to end.
int TerminateProcessById(std::uint32_t Pid);
