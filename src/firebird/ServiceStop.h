#pragma once
// Service stop and the final sweep: the installation's service tool, then
// the Firebird server processes it left running.
#include <cstdint>
#include <string>

// Starts Dir + "instsvc.exe" with "stop" (Dir empty: the located
// installation's directory), waits WaitMs while pumping messages, and ends
// the server processes still running, with a second wait. Nothing happens
// when the tool does not exist; errors are absorbed.
void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir);

// Whether a server process runs (the guard does not count).
bool FirebirdServerRunning();

// Ends the guard and every server process, name by name; an error with one
// name does not keep the others from being ended.
void KillFirebirdProcesses();
