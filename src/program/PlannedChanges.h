#pragma once
// How a preview announces what a run would change: one console line per
// change, marked as planned, and a closing summary.
#include <string>

#include "platform/recording/Recorder.h"

// Marks every line a preview adds to the run's own.
inline constexpr const char16_t* kPlannedPrefix = u"[PLANEJADO] ";

// The line for a change the preview recorded; empty for what is no change of
// its own (an attribute reset before a deletion, a wait) and for a change the
// machine would refuse.
std::u16string PlannedLine(const platform::recording::Change& change);

// The closing line: how many changes a run would make.
std::u16string PlanSummaryLine(int changes);

// The line for a candidate the run added as the registry's installation root
// above the located "bin\" folder.
std::u16string RegistryRootLine(const std::u16string& root);
