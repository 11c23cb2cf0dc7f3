#pragma once
// Firebird control: where the server is installed, how its service is
// stopped and its processes ended, and how the unit reports errors.
#include <array>
#include <string>

#include "firebird/ErrorNotification.h"

// --- Installation locator ---
//
// The located directory is the one that holds the server's binaries, ending
// with "\"; the empty text means no installation was found.

// Asks the registry (64-bit server, the Corvaldi key, 32-bit server,
// InterBase) and then the Program Files roots. ShortPath gives the 8.3 form,
// or the empty text when there is none.
std::u16string GetFirebirdDirectory(bool ShortPath);
// True when Path is the root of a Firebird installation ("bin\" layout first,
// then the flat one); Path is then rewritten to its binaries directory.
// Otherwise Path becomes empty.
bool ValidateFirebirdRoot(std::u16string& Path);
// The first valid installation among the Firebird folders of the two Program
// Files roots and their immediate subfolders, in listing order.
std::u16string ScanProgramFilesForFirebird();
// The two Program Files roots in scan order: "ProgramFiles" without its first
// " (x86)" (a 32-bit process on 64-bit Windows sees the (x86) folder there),
// then "ProgramFiles(x86)". An unset variable, or a second one that cannot
// be read, gives the empty text.
std::array<std::u16string, 2> ProgramFilesRoots();

// --- Service stop and process termination ---
//
// Process identifiers are unsigned 32-bit values; 0 stands for no process.
// The service stop and the sweep search by file name only, with no excluded
// PID and no owner; the other search options are there for other callers.
#include <cstdint>

// Starts Dir + "instsvc.exe" with "stop" (Dir empty: the located
// installation's directory), waits WaitMs while pumping messages, and ends
// the server processes still running, with a second wait. Nothing happens
// when the tool does not exist; errors are absorbed.
void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir);
// Sleeps in 100 ms slices, pumping messages after each, until Milliseconds
// have passed on the tick counter (across its wrap) or the application is
// terminated. Runs at least one slice.
void WaitProcessingMessages(std::uint32_t Milliseconds, bool ShowHourglass);
// Whether a server process runs (the guard does not count).
bool FirebirdServerRunning();
// Ends the guard and every server process, name by name; an error with one
// name does not keep the others from being ended.
void KillFirebirdProcesses();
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
