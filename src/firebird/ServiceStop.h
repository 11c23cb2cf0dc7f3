#pragma once
// Service stop and the final sweep: the installation's service tool, then
// the Firebird server processes it left running.
#include <cstdint>
#include <string>
#include <vector>

#include "files/FolderSet.h"

// Why the sweeps left a server running.
enum class KeptReason {
  FolderNotRemoved,   // its program lies in a folder the run looked at and leaves ("folderNotRemoved")
  OutsideRunFolders,  // its program lies outside every folder the run looked at ("outsideRunFolders")
};

// A server process the sweeps left running, once however often they met it.
struct KeptProcess {
  std::u16string image;  // its program's file name
  std::uint32_t pid = 0;
  std::u16string path;
  KeptReason reason = KeptReason::OutsideRunFolders;
};

// The scope of a run's sweeps: the folders it removes (uninstalls, retires
// or purges). A server process whose program
// lies outside all of them and still exists there belongs to an
// installation the run does not remove: ending it would cut a database
// server off its clients and gain nothing, so it is kept. A process whose
// program's path cannot be read is ended as any other. `looked` are all the
// folders the run looked at, for the reason a process is kept.
// The run hands it to every sweep it makes; a sweep without one ends every
// server process.
class SweptFolders {
 public:
  SweptFolders(const std::vector<std::u16string>& removed, const std::vector<std::u16string>& looked);
  SweptFolders(const SweptFolders&) = delete;
  SweptFolders& operator=(const SweptFolders&) = delete;

  // Whether the sweeps keep this process; a kept one is remembered.
  bool Keeps(std::uint32_t pid, const std::u16string& exeFile);
  const std::vector<KeptProcess>& Kept() const { return kept_; }

 private:
  FolderSet removed_;
  FolderSet looked_;
  std::vector<KeptProcess> kept_;
};

// Starts Dir + "instsvc.exe" with "stop" (Dir empty: the located
// installation's directory), waits WaitMs while pumping messages, and ends
// the server processes still running, with a second wait. Nothing happens
// when the tool does not exist; errors are absorbed.
// The tool stops the default instance's services by their names, wherever
// their programs lie: it is not started when one of them runs a program
// outside `Removing` (the folder being removed; empty: Dir), nor when the
// services cannot be read. The wait and the sweep follow all the same,
// within `scope` when one is given.
void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir, const std::u16string& Removing = u"",
                         SweptFolders* scope = nullptr);

// Whether a server process runs (the guard does not count). A process that
// `scope` keeps does not count either.
bool FirebirdServerRunning(SweptFolders* scope = nullptr);

// Ends the guard and every server process, name by name; an error with one
// name does not keep the others from being ended. A process that `scope`
// keeps is left running (and remembered there); without a scope, none is.
void KillFirebirdProcesses(SweptFolders* scope = nullptr);
