#pragma once
// The probe programs (tests/fixtures) as the Windows tests see them: where
// they are, and what a started probe reported about itself.
#include <cstdint>
#include <string>
#include <vector>

// probe.exe (a console program) or probew.exe (a window program), next to
// this test program's build folder.
std::u16string ProbeExe(bool windowProgram = false);

// A report file for the probes started while it lives: they find it through
// the environment they inherit. When it goes it ends a probe still running.
class ProbeReport {
 public:
  explicit ProbeReport(std::u16string path);
  ~ProbeReport();
  ProbeReport(const ProbeReport&) = delete;
  ProbeReport& operator=(const ProbeReport&) = delete;

  // The value of a "key=value" line, or of a bare line ("done"); empty
  // when it is missing.
  std::u16string Get(const std::u16string& key) const;
  bool Has(const std::u16string& key) const;
  // Polls until the line is there or the time is up.
  bool WaitFor(const std::u16string& key, std::uint32_t milliseconds) const;
  // The reported command line split as the probe's C runtime splits it.
  std::vector<std::u16string> Arguments() const;
  // Whether the reporting probe still runs.
  bool Running() const;

 private:
  std::vector<std::u16string> Lines() const;
  std::u16string path_;
};

// Open handles of this process, to show that nothing leaks.
std::uint32_t HandleCount();
