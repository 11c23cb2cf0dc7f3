#pragma once
// How the operator learns what Firebird a run leaves behind: one preview
// line per item, and the items in the JSON report.
#include <string>
#include <vector>

#include "firebird/Remains.h"
#include "program/RunReport.h"
#include "support/JsonWriter.h"

// The preview's line for one item, marked as the preview's own lines are.
std::u16string RemainLine(const Remain& remain);

// The items as the report's "remains" array, each an object with its "kind"
// and whether it is a "server".
void WriteRemainsJson(support::JsonWriter& json, const std::vector<Remain>& remains);

// The parts of the search that failed, as the report's "remainsFailures".
void WriteRemainsFailuresJson(support::JsonWriter& json, const std::vector<RemainsFailure>& failures);

// The preview's line for a deletion or rename that waits for a restart.
std::u16string RestartPendingLine(const RestartPendingOperation& operation);

// The line on standard error for a part of the search that failed.
std::u16string RemainsFailureLine(const RemainsFailure& failure);

// The preview's exit code once the run sequence has reached its end: the
// search for remains could not finish (1: no answer is given on a partial
// look); a run would change something (3); otherwise a server remains that a
// run does not remove, a machine that needs a person (4); otherwise clean (0).
int PlanExitCode(int changes, bool serverRemains, bool searchComplete = true);
