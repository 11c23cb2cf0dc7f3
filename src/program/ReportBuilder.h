#pragma once
// Fills the run report from what the recording layer saw, while the run
// goes on: the run state says which candidate is being worked on, the
// recorded changes say what was done to it.
#include "files/ProgramTrust.h"
#include "platform/recording/Recorder.h"
#include "program/RunReport.h"

class ReportBuilder {
 public:
  ReportBuilder(RunReport& report, bool planned) : report_(report), planned_(planned) {}
  // A console line went out: the candidate being worked on is known by now.
  void OnLine();
  void OnChange(const platform::recording::Change& change);
  // A program the run would not start: its action says so, not started.
  void OnRefused(const RefusedProgram& refused);
  // While the recording layer is still in place: settles what can only be
  // seen at the end (whether a purged folder is gone).
  void Finish();

 private:
  ReportCandidate* Current();
  void OnProcessEnded(const platform::recording::Change& change);
  void OnPurgeChange(ReportCandidate& candidate, const platform::recording::Change& change);
  void OnInstallationChange(ReportCandidate& candidate, const platform::recording::Change& change);
  template <class A>
  A* Last(ReportCandidate& candidate);

  RunReport& report_;
  bool planned_;
};
