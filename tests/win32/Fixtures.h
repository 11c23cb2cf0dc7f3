#pragma once
// The sleeper and service tool fixtures (tests/fixtures) as the Windows tests
// use them: copies under Firebird's process names, started and always ended
// again when the test is over.
#include <cstdint>
#include <string>
#include <vector>

// A fixture program next to this test program's build folder, by file name
// ("sleeper.exe", "instsvc.exe").
std::u16string FixtureExe(const std::u16string& fileName);

// Copies a fixture to `path` (its folder must exist). False on failure.
bool CopyFixture(const std::u16string& fileName, const std::u16string& path);

// Programs started for one test. Every one still running when the object
// goes is terminated and waited for, whatever the test's outcome.
class RunningPrograms {
 public:
  RunningPrograms() = default;
  ~RunningPrograms();
  RunningPrograms(const RunningPrograms&) = delete;
  RunningPrograms& operator=(const RunningPrograms&) = delete;

  // Starts the program at `path` with `arguments`; its PID, or 0.
  std::uint32_t Start(const std::u16string& path, const std::u16string& arguments = u"");
  // Waits up to `milliseconds` for the program to end.
  bool Ended(std::uint32_t pid, std::uint32_t milliseconds = 0);
  bool Running(std::uint32_t pid) { return !Ended(pid); }
  // Its exit code once it has ended.
  std::uint32_t ExitCode(std::uint32_t pid);

 private:
  struct Started {
    std::uint32_t pid;
    void* process;  // HANDLE
  };
  void* HandleOf(std::uint32_t pid);
  std::vector<Started> started_;
};
