#pragma once
// The operator's side of the program: the command line, the preview, the
// machine-readable report and the log, all around the one run sequence.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/Options.h"

// What `main` does: reads the arguments that follow the program's name;
// answers --help and --version (the version as `fileVersion` reads it from
// the exe) and usage errors without reading or changing anything else;
// otherwise runs: without options the plain run, with any the run under
// RunWithOptions. `buildDay` is the day the exe was built (yyyymmdd; 0 when
// unknown): a machine whose date reads before it has its clock doubted.
// Returns the exit code.
int RunFromCommandLine(const std::vector<std::u16string>& args,
                       const std::function<std::optional<std::u16string>()>& fileVersion, std::int32_t buildDay = 0);

// A run with at least one option. With --plan or --json the recording layer
// is installed over the seam for the length of the run: previewing (every
// change recorded and announced instead of made, time virtual) or observing
// (every change made and recorded for the report).
// `toolVersion` is what --version prints after "fbsweep ", for the report;
// nothing when the exe's version cannot be read. `buildDay` as for
// RunFromCommandLine.
int RunWithOptions(const RunOptions& options, const std::optional<std::u16string>& toolVersion = std::nullopt,
                   std::int32_t buildDay = 0);
