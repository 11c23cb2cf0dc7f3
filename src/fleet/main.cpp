// fbsweep-fleet: one page and one CSV for a folder of fbsweep reports, so
// that a support team sees which machines are clean, which still need work,
// which need a person and which have not reported.
#include <chrono>
#include <filesystem>
#include <vector>

#include "fleet/FleetProgram.h"

namespace {

int Run(const std::vector<std::filesystem::path>& args) {
  const auto share = fleet::SystemShare();
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fleet::RunFleet(args, *share, now);
}

}  // namespace

#ifdef _WIN32
// The wide entry point: folder and file names reach the program whole, in
// whatever language they are written.
int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::filesystem::path> args(argv + 1, argv + argc);
  return Run(args);
}
#else
int main(int argc, char* argv[]) {
  std::vector<std::filesystem::path> args(argv + 1, argv + argc);
  return Run(args);
}
#endif
