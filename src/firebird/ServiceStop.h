#pragma once
// Service stop and the final sweep: the installation's service tool, then
// the Firebird server processes it left running.
#include <cstdint>
#include <string>
#include <vector>

// Starts Dir + "instsvc.exe" with "stop" (Dir empty: the located
// installation's directory), waits WaitMs while pumping messages, and ends
// the server processes still running, with a second wait. Nothing happens
// when the tool does not exist; errors are absorbed.
void StopFirebirdService(std::int32_t WaitMs, std::u16string Dir);

// Whether a server process runs (the guard does not count). A process the
// sweeps keep (below) does not count either.
bool FirebirdServerRunning();

// Ends the guard and every server process, name by name; an error with one
// name does not keep the others from being ended. A process the sweeps keep
// is left running.
void KillFirebirdProcesses();

// A server process the sweeps left running, once however often they met it.
struct KeptProcess {
  std::u16string image;  // its program's file name
  std::uint32_t pid = 0;
  std::u16string path;
};

// The folders a run works on, for its sweeps while this object lives (one at
// a time). A server process whose program lies outside all of them and still
// exists there belongs to an installation the run does not remove: ending it
// would cut a database server off its clients and gain nothing, so it is
// kept. A process whose program's path cannot be read is ended as any other.
// Without one, the sweeps end every server process, as they always did.
class SweptFolders {
 public:
  explicit SweptFolders(std::vector<std::u16string> folders);
  ~SweptFolders();
  SweptFolders(const SweptFolders&) = delete;
  SweptFolders& operator=(const SweptFolders&) = delete;

  // Whether the sweeps keep this process; a kept one is remembered.
  bool Keeps(std::uint32_t pid, const std::u16string& exeFile);
  const std::vector<KeptProcess>& Kept() const { return kept_; }

 private:
  std::vector<std::u16string> folders_;
  std::vector<std::u16string> shortFolders_;  // their 8.3 forms: a path may be spelled either way
  std::vector<KeptProcess> kept_;
  SweptFolders* previous_;
};
