#pragma once
// fbsweep-fleet's command line and its run, apart from `main`, so that a
// test can run the whole program against a share of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "fleet/ShareAccess.h"

namespace fleet {

inline constexpr int kExitFleetFailed = 1;
inline constexpr int kExitFleetUsage = 2;

// Runs the program on `args` (without the program's name). `nowSeconds`
// is the reference time when --now does not give one.
int RunFleet(const std::vector<std::filesystem::path>& args, ShareAccess& share, std::int64_t nowSeconds);

}  // namespace fleet
