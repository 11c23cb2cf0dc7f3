#pragma once
// The tool's exit codes beyond a run's own 0 and 1: written by the tool and
// read back from its reports by the fleet summary, so both take them from
// here.

// A command line the tool does not understand; nothing was done.
inline constexpr int kExitUsage = 2;
// --plan: a run would change something.
inline constexpr int kExitPlanChanges = 3;
// --plan: nothing for a run to change, but a Firebird server remains that a
// run does not remove; a person has to look at the machine.
inline constexpr int kExitPlanServerRemains = 4;
// The code Windows installers give for "another installation is already in
// progress"; deployment engines take it as "try again later".
inline constexpr int kExitAnotherRunInProgress = 1618;
