// The summary's memory on a share that hostile machines filled: what is
// held at once must not grow with what the files hold or how many of them
// there are. Every allocation of this program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "fleet/FleetReport.h"
#include "fleet/FleetSummary.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> taken{0};  // allocations so far

void* Take(std::size_t size) {
  // The size is kept in front of the block, so a delete knows what it gives back.
  auto* block = static_cast<std::max_align_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  ++taken;
  const std::size_t now = live += size;
  std::size_t seen = peak;
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return block + 1;
}

void Give(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<std::max_align_t*>(p) - 1;
  live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }

namespace {

namespace fs = std::filesystem;

TEST(FleetMemoryTest, ManyLargeHostileFilesAreReadOneAtATime) {
  const fs::path folder = fs::path(testing::TempDir()) / "fleet-hostile";
  fs::remove_all(folder);
  fs::create_directories(folder);
  constexpr std::size_t kFileBytes = 4 * 1024 * 1024;
  constexpr int kFiles = 12;
  // Empty objects (the most nodes a parser would build per byte), arrays
  // nested deeper than any report, and one too large to read at all.
  std::string wide = "[";
  while (wide.size() < kFileBytes - 4) wide += "{},";
  wide += "{}]";
  const std::string deep = std::string(kFileBytes / 2, '[') + std::string(kFileBytes / 2, ']');
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(folder / ("h" + std::to_string(i) + ".json"), std::ios::binary) << (i % 2 ? deep : wide);
  }
  std::ofstream(folder / "huge.json") << "[";
  fs::resize_file(folder / "huge.json", fleet::kLargestReport + 1);

  const auto share = fleet::SystemShare();
  fleet::Summarizer summary({0, 7});
  peak = live.load();
  const std::size_t before = live;
  ASSERT_EQ(fleet::ReadReportFolder(folder, *share, [&](const fleet::ReportFile& file) { summary.Add(file); }),
            static_cast<std::size_t>(kFiles + 1));
  const auto rows = summary.Rows();
  const std::size_t most = peak - before;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFiles + 1));
  for (const auto& row : rows) EXPECT_EQ(row.state, fleet::FleetState::Unreadable) << row.file();
  // One file's bytes and little more while it is read: never all files,
  // never a tree built of one.
  EXPECT_LT(most, 2 * kFileBytes) << most / 1024 / 1024 << " MiB at most";
  fs::remove_all(folder);
}

// A member name written with escapes is not decoded again at each lookup
// of another name: a report of thousands of long escaped names costs the
// reader no allocation per name and lookup (and the time it would cost
// follows the same count).
TEST(FleetMemoryTest, LongEscapedMemberNamesAreNotDecodedAtEveryLookup) {
  std::string names;
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    for (int k = 0; k < 100; ++k) name += "\\u0061";
    names += ", \"" + name + std::to_string(i) + "\": 1";
  }
  const std::string report =
      R"({"schemaVersion": 2, "mode": "run", "machine": "A", "endedUtc": "2026-12-15T08:00:00Z", )"
      R"("candidates": [], "changed": false, "exitCode": 0)" +
      names + "}";
  fleet::ReportReader reader;
  ASSERT_EQ(reader.Read(report), "");  // the reader's own room, once
  const std::size_t before = taken;
  ASSERT_EQ(reader.Read(report), "");
  EXPECT_LT(taken - before, 100u);
}

}  // namespace
