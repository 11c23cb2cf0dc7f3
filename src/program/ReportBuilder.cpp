#include "program/ReportBuilder.h"

#include <cmath>

#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "program/RetiredName.h"
#include "program/RetiredPurge.h"
#include "program/Run.h"
#include "support/DateTime.h"
#include "support/Strings.h"

using platform::CommandLineProgram;
using platform::recording::Change;
using platform::recording::ChangeKind;

namespace {

// "*.dll" for C:\A\fbclient.DLL: the mask of the deletion pass that took it.
std::u16string MaskOf(const std::u16string& path) {
  auto dot = path.rfind(u'.');
  auto slash = path.find_last_of(u"\\/");
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return u"*";
  std::u16string ext = path.substr(dot);
  for (auto& ch : ext) {
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  }
  return u"*" + ext;
}

}  // namespace

template <class A>
A* ReportBuilder::Last(ReportCandidate& candidate) {
  for (auto it = candidate.actions.rbegin(); it != candidate.actions.rend(); ++it) {
    if (auto* a = std::get_if<A>(&*it)) return a;
  }
  return nullptr;
}

ReportCandidate* ReportBuilder::Current() {
  if (CandidateDirs == nullptr) return nullptr;
  const int n = CandidateDirs->Count();
  while (static_cast<int>(report_.candidates.size()) <= CurrentIndex &&
         static_cast<int>(report_.candidates.size()) < n) {
    const std::u16string& path = (*CandidateDirs)[static_cast<int>(report_.candidates.size())];
    ReportCandidate candidate;
    candidate.path = path;
    // The run's own test: a path that holds "_OLD" goes to the purge.
    candidate.kind = IsRetiredPath(path) ? CandidateKind::Retired : CandidateKind::Installation;
    report_.candidates.push_back(std::move(candidate));
  }
  if (CurrentIndex < 0 || CurrentIndex >= n) return nullptr;
  return &report_.candidates[static_cast<size_t>(CurrentIndex)];
}

void ReportBuilder::OnLine() { Current(); }

void ReportBuilder::OnChange(const Change& c) {
  if (c.kind == ChangeKind::ProcessEnded) {
    OnProcessEnded(c);
    return;
  }
  ReportCandidate* candidate = Current();
  if (candidate == nullptr) return;
  if (candidate->kind == CandidateKind::Retired) {
    OnPurgeChange(*candidate, c);
  } else {
    OnInstallationChange(*candidate, c);
  }
}

void ReportBuilder::OnProcessEnded(const Change& c) {
  // A process that refuses is tried again under the same PID: one entry.
  for (auto& p : report_.processesEnded) {
    if (p.pid == c.pid && p.image == c.path) {
      p.ended = p.ended || c.done;
      return;
    }
  }
  report_.processesEnded.push_back(EndedProcess{c.path, c.pid, planned_, c.done});
}

// A purge is one action, made at its first deletion.
void ReportBuilder::OnPurgeChange(ReportCandidate& candidate, const Change& c) {
  const bool deletion =
      c.kind == ChangeKind::FileDeleted || c.kind == ChangeKind::FolderDeleted || c.kind == ChangeKind::TreeDeleted;
  if (!deletion || Last<PurgeAction>(candidate)) return;
  PurgeAction purge;
  purge.planned = planned_;
  purge.stamp = RetirementStamp(candidate.path);
  const support::TDateTime stamped = RetiredOn(candidate.path);
  if (stamped > 0) purge.ageDays = static_cast<std::int64_t>(std::floor(support::Today() - stamped));
  candidate.actions.push_back(purge);
}

void ReportBuilder::OnInstallationChange(ReportCandidate& current, const Change& c) {
  ReportCandidate* candidate = &current;
  switch (c.kind) {
    case ChangeKind::ShellStarted:
      candidate->actions.push_back(ServiceStopAction{planned_, c.path, c.done, std::nullopt});
      break;
    case ChangeKind::ProgramStarted:
      // The service stop always comes first; without a service tool it ended
      // the server processes instead and left no launch to see.
      if (!Last<ServiceStopAction>(*candidate))
        candidate->actions.push_back(ServiceStopAction{planned_, std::nullopt, false, std::nullopt});
      candidate->actions.push_back(
          UninstallerAction{planned_, CommandLineProgram(c.path), c.done, std::nullopt, std::nullopt});
      break;
    case ChangeKind::ProgramWaited:
      // A preview waits for nothing, so it cannot say.
      if (auto* u = Last<UninstallerAction>(*candidate); u && !planned_) u->endedInTime = c.done;
      break;
    case ChangeKind::FileDeleted: {
      if (!c.done) break;
      const std::u16string mask = MaskOf(c.path);
      auto* pass = Last<FilesDeletedAction>(*candidate);
      if (pass == nullptr || pass->mask != mask) {
        candidate->actions.push_back(FilesDeletedAction{planned_, candidate->path, mask, 0});
        pass = Last<FilesDeletedAction>(*candidate);
      }
      ++pass->count;
      break;
    }
    case ChangeKind::Renamed:
      candidate->actions.push_back(FolderRetiredAction{planned_, c.path, c.target, c.done});
      break;
    case ChangeKind::FileWritten:
      // A retire writes its run log before the binaries go and again, whole,
      // once the folder has its new name: the report names the last write,
      // where the log stays, in the place of that one.
      for (auto it = candidate->actions.begin(); it != candidate->actions.end(); ++it) {
        if (std::holds_alternative<RunLogAction>(*it)) {
          candidate->actions.erase(it);
          break;
        }
      }
      candidate->actions.push_back(RunLogAction{planned_, c.path, c.done});
      break;
    default: break;
  }
}

void ReportBuilder::OnRefused(const RefusedProgram& refused) {
  ReportCandidate* candidate = Current();
  if (candidate == nullptr) return;
  if (refused.role == ProgramRole::ServiceTool) {
    candidate->actions.push_back(ServiceStopAction{planned_, refused.path, false, refused.reason});
    return;
  }
  // Only a "_RT_" folder is stopped for a refused uninstaller (it is retired
  // all the same); any other is left as it is, its server running.
  if (!Last<ServiceStopAction>(*candidate) && IsRunFolderPath(candidate->path)) {
    candidate->actions.push_back(ServiceStopAction{planned_, std::nullopt, false, std::nullopt});
  }
  candidate->actions.push_back(UninstallerAction{planned_, refused.path, false, std::nullopt, refused.reason});
}

void ReportBuilder::Finish() {
  Current();
  for (auto& candidate : report_.candidates) {
    if (auto* purge = Last<PurgeAction>(candidate)) purge->deleted = !platform::Files().DirectoryExists(candidate.path);
  }
}
