#include "platform/fake/FakeWindows.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/ListedSearch.h"
#include "platform/TextEncoding.h"
#include "platform/Wildcard.h"

namespace platform::fake {

std::vector<std::u16string> SplitPath(const std::u16string& path, std::u16string_view separators) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (separators.find(c) != std::u16string_view::npos) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::u16string FoldUpper(const std::u16string& text) {
  std::u16string out = text;
  for (auto& c : out) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c == 0xFF) {
      c = 0x178;
    } else if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
      // Latin Extended-A pairs capital/small as even/odd, except in the
      // runs 0x139-0x148 and 0x179-0x17E, where the capital is odd.
      bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      if (oddCapital ? (c % 2 == 0) : (c % 2 == 1)) c = static_cast<char16_t>(c - 1);
    }
  }
  return out;
}

bool MatchesMask(const std::u16string& mask, const std::u16string& name) {
  return MatchesWildcard(FoldUpper(mask), FoldUpper(name));
}

std::uint64_t FileTimeFromUtc(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  constexpr sys_days k1601 = sys_days{year_month_day{year{1601}, month{1}, day{1}}};
  sys_days date{year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}}};
  std::int64_t seconds = (date - k1601).count() * 86400LL + h * 3600LL + mi * 60LL + s;
  return static_cast<std::uint64_t>(seconds) * 10'000'000ULL;
}

// --- file system ---

// Windows gives up after this many links in one path; a link cycle ends here.
constexpr int kMaxLinkHops = 31;

// A name as given or as its 8.3 alias: Windows finds an entry by either.
using Children = std::map<std::u16string, std::unique_ptr<FakeFileSystem::Node>>;
static Children::iterator FindChild(Children& level, const std::u16string& key) {
  auto it = level.find(key);
  if (it != level.end()) return it;
  for (auto alias = level.begin(); alias != level.end(); ++alias) {
    if (!alias->second->shortName.empty() && FoldUpper(alias->second->shortName) == key) return alias;
  }
  return level.end();
}

FakeFileSystem::Node* FakeFileSystem::Walk(const std::u16string& path, bool create, bool followLast, int hops) {
  if (hops > kMaxLinkHops) return nullptr;
  auto parts = SplitPath(path);
  if (parts.empty()) return nullptr;
  auto* level = &drives_;
  Node* node = nullptr;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto key = FoldUpper(parts[i]);
    auto it = FindChild(*level, key);
    if (it == level->end()) {
      if (!create) return nullptr;
      auto fresh = std::make_unique<Node>();
      fresh->data.name = parts[i];
      fresh->data.attributes = kAttrDirectory;
      fresh->parent = node;
      it = level->emplace(key, std::move(fresh)).first;
    }
    node = it->second.get();
    if (!node->linkTarget.empty() && (i + 1 < parts.size() || followLast || node->seamless)) {
      node = Walk(node->linkTarget, false, true, hops + 1);
      if (node == nullptr) return nullptr;  // a dangling link
    }
    level = &node->children;
  }
  return node;
}

void FakeFileSystem::Erase(Node* node) {
  auto& level = node->parent != nullptr ? node->parent->children : drives_;
  level.erase(FoldUpper(node->data.name));
}

FakeFileSystem::Node* FakeFileSystem::Find(const std::u16string& path) { return Walk(path, false, false); }

FakeFileSystem::Node& FakeFileSystem::AddDirectory(const std::u16string& path, std::uint32_t extra) {
  Node* n = Walk(path, true, true);
  n->data.attributes = kAttrDirectory | extra;
  return *n;
}

FakeFileSystem::Node& FakeFileSystem::AddFile(const std::u16string& path, std::uint64_t size,
                                              std::uint64_t lastWriteTime, std::uint32_t extra) {
  Node* n = Walk(path, true, true);
  n->data.attributes = (extra == 0 ? kAttrArchive : extra) & ~kAttrDirectory;
  n->data.size = size;
  n->data.creationTime = n->data.lastAccessTime = n->data.lastWriteTime = lastWriteTime;
  return *n;
}

FakeFileSystem::Node& FakeFileSystem::AddLink(const std::u16string& path, const std::u16string& target,
                                              std::uint32_t extra) {
  Node* n = Walk(path, true, false);
  n->children.clear();
  n->linkTarget = target;
  n->data.attributes = kAttrDirectory | kAttrReparsePoint | extra;
  n->reparseTag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT: a junction
  return *n;
}

std::unique_ptr<DirectorySearch> FakeFileSystem::FindFirst(const std::u16string& pattern, std::uint32_t* error) {
  constexpr std::uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kFilenameTooLong = 206;
  auto fail = [error](std::uint32_t code) -> std::unique_ptr<DirectorySearch> {
    if (error) *error = code;
    return nullptr;
  };
  ++searches;
  if (onSearch) onSearch(pattern);
  // A program that does not declare itself long-path aware (ours does not)
  // cannot search a path of MAX_PATH characters or more.
  constexpr size_t kMaxPath = 260;
  if (pattern.size() >= kMaxPath) return fail(kFilenameTooLong);
  auto cut = pattern.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return fail(kFileNotFound);
  std::u16string folder = pattern.substr(0, cut), mask = pattern.substr(cut + 1);
  if (mask.empty()) return fail(kFileNotFound);
  if (mask.find_first_of(u"*?") != std::u16string::npos) {
    ++listings[FoldUpper(folder)];
  } else {
    ++lookups[FoldUpper(pattern)];
  }
  Node* dir = Walk(folder, false, true);
  if (dir == nullptr || (dir->data.attributes & kAttrDirectory) == 0) return fail(kPathNotFound);
  if (dir->refusesListing) return fail(kAccessDenied);
  std::vector<FindData> found;
  bool isDriveRoot = SplitPath(folder).size() == 1;
  if (!isDriveRoot) {
    for (const char16_t* dot : {u".", u".."}) {
      if (MatchesMask(mask, dot)) {
        FindData d = dir->data;
        d.name = dot;
        found.push_back(d);
      }
    }
  }
  for (const auto& [key, child] : dir->children) {
    if (MatchesMask(mask, child->data.name)) found.push_back(child->data);
  }
  if (found.empty()) return fail(kFileNotFound);
  return std::make_unique<ListedSearch>(std::move(found));
}

bool FakeFileSystem::FileExists(const std::u16string& path) {
  ++fileChecks;
  Node* n = Walk(path, false, true);
  if (n == nullptr || (n->data.attributes & kAttrDirectory) != 0) return false;
  if (n->deletePending) {
    if (n->lingerChecks == 0) {
      Erase(n);
      return false;
    }
    if (n->lingerChecks > 0) --n->lingerChecks;
  }
  return true;
}

bool FakeFileSystem::DirectoryExists(const std::u16string& path) {
  Node* n = Walk(path, false, true);
  return n != nullptr && (n->data.attributes & kAttrDirectory) != 0;
}

std::optional<std::u16string> FakeFileSystem::ShortPathName(const std::u16string& path) {
  auto parts = SplitPath(path);
  if (parts.empty()) return std::nullopt;
  auto* level = &drives_;
  std::u16string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto it = FindChild(*level, FoldUpper(parts[i]));
    if (it == level->end()) return std::nullopt;
    const Node& node = *it->second;
    if (i > 0) out += u'\\';
    out += node.shortName.empty() ? parts[i] : node.shortName;
    level = &it->second->children;
  }
  if (path.back() == u'\\' || path.back() == u'/') out += u'\\';
  return out;
}

// --- environment, console, application ---

bool FakeEnvironment::RandomBytes(unsigned char* buffer, std::size_t size) {
  if (randomFails) return false;
  for (std::size_t i = 0; i < size; ++i) buffer[i] = nextRandom++;
  return true;
}

std::optional<std::u16string> FakeEnvironment::Get(const std::u16string& name) {
  auto key = FoldUpper(name);
  if (std::find(broken_.begin(), broken_.end(), key) != broken_.end()) {
    throw std::runtime_error("environment read failed");
  }
  auto it = vars_.find(key);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

WriteResult FakeConsole::Write(Stream stream, const std::u16string& text) {
  if (stream == Stream::Error) {
    if (!hasError) return WriteResult::NoOutput;
    error += text;
    return WriteResult::Written;
  }
  if (!hasOutput) return WriteResult::NoOutput;
  if (failOutputAfter >= 0 && outputWrites_ >= failOutputAfter) return WriteResult::Failed;
  if (outputWrites_++ == failOutputAt && failOutputAt >= 0) return WriteResult::Failed;
  output += text;
  return WriteResult::Written;
}

void FakeApplication::ProcessMessages() {
  ++drains;
  dispatched.insert(dispatched.end(), messages.begin(), messages.end());
  messages.clear();
  if (quitPending) {
    quitPending = false;
    terminated = true;
  }
  if (onDrain) onDrain();
}

// --- clock ---

LocalTime FakeClock::Now() {
  using namespace std::chrono;
  std::uint64_t elapsed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    elapsed = elapsedMs_;
  }
  sys_days date{
      year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)}, day{static_cast<unsigned>(now.day)}}};
  std::int64_t ms =
      ((now.hour * 60LL + now.minute) * 60 + now.second) * 1000 + now.millisecond + static_cast<std::int64_t>(elapsed);
  year_month_day ymd{date + days{ms / 86'400'000}};
  ms %= 86'400'000;
  return LocalTime{static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(ms / 3'600'000),
                   static_cast<int>(ms / 60'000 % 60),
                   static_cast<int>(ms / 1000 % 60),
                   static_cast<int>(ms % 1000)};
}

LocalTime FakeClock::UtcNow() {
  using namespace std::chrono;
  const LocalTime local = Now();
  sys_days date{year_month_day{year{local.year}, month{static_cast<unsigned>(local.month)},
                               day{static_cast<unsigned>(local.day)}}};
  const std::int64_t ms = date.time_since_epoch().count() * 86'400'000LL +
                          ((local.hour * 60LL + local.minute - utcOffsetMinutes) * 60 + local.second) * 1000 +
                          local.millisecond;
  const std::int64_t dayCount = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
  const std::int64_t inDay = ms - dayCount * 86'400'000;
  year_month_day ymd{sys_days{days{dayCount}}};
  return LocalTime{static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(inDay / 3'600'000),
                   static_cast<int>(inDay / 60'000 % 60),
                   static_cast<int>(inDay / 1000 % 60),
                   static_cast<int>(inDay % 1000)};
}

std::uint32_t FakeClock::TickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tick_;
}

void FakeClock::Advance(std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  elapsedMs_ += milliseconds;
  tick_ += milliseconds;  // wraps like GetTickCount
}

void FakeClock::Sleep(std::uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  Advance(milliseconds);
  if (onSleep) onSleep(milliseconds);
}

void FakeClock::SetTick(std::uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ = tick;
}

std::uint64_t FakeClock::ElapsedMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elapsedMs_;
}

std::vector<std::uint32_t> FakeClock::Sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

std::optional<std::uint64_t> FakeClock::FileTimeToLocal(std::uint64_t fileTime) {
  std::int64_t shifted = static_cast<std::int64_t>(fileTime) + utcOffsetMinutes * 600'000'000LL;
  if (shifted < 0) return std::nullopt;
  return static_cast<std::uint64_t>(shifted);
}

std::optional<std::uint32_t> FakeClock::FileTimeToDos(std::uint64_t fileTime) {
  using namespace std::chrono;
  constexpr sys_days k1601 = sys_days{year_month_day{year{1601}, month{1}, day{1}}};
  std::int64_t seconds = static_cast<std::int64_t>(fileTime / 10'000'000ULL);
  year_month_day ymd{k1601 + days{seconds / 86400}};
  int y = static_cast<int>(ymd.year());
  if (y < 1980 || y > 2107) return std::nullopt;
  std::int64_t sod = seconds % 86400;
  std::uint32_t date = static_cast<std::uint32_t>(((y - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                                  static_cast<unsigned>(ymd.day()));
  std::uint32_t time = static_cast<std::uint32_t>(((sod / 3600) << 11) | (((sod / 60) % 60) << 5) | ((sod % 60) / 2));
  return (date << 16) | time;
}

// --- locale ---

int FakeLocale::CompareText(const std::u16string& a, const std::u16string& b) {
  auto fa = FoldUpper(a), fb = FoldUpper(b);
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

std::string FakeLocale::ToAnsi(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string FakeLocale::ShortDate(const LocalTime& t) {
  if (profile_.monthFirst) return Digits(t.month, 1) + u"/" + Digits(t.day, 1) + u"/" + Digits(t.year, 4);
  const std::u16string separator(1, profile_.dateSeparator);
  return Digits(t.day, 2) + separator + Digits(t.month, 2) + separator + Digits(t.year, 4);
}

std::u16string FakeLocale::LongTime(const LocalTime& t) {
  const std::u16string minutesSeconds = u":" + Digits(t.minute, 2) + u":" + Digits(t.second, 2);
  if (!profile_.monthFirst) return Digits(t.hour, 2) + minutesSeconds;
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return Digits(hour12, 1) + minutesSeconds + (t.hour < 12 ? u" AM" : u" PM");
}

std::u16string FakeLocale::MapString(MapLocale locale, std::uint32_t flags, const std::u16string& text) {
  if ((flags & kMapUpperCase) == 0) return text;
  std::u16string out = text;
  if ((flags & kMapLinguisticCasing) != 0) {
    const bool dotted = profile_.dottedCapitalI && locale == MapLocale::User;
    for (auto& c : out) {
      if (c == u'i' && dotted)
        c = 0x130;  // İ
      else if (c == 0x131)
        c = u'I';  // dotless ı
    }
  }
  return FoldUpper(out);
}

FakeLocale::Profile FakeLocale::EnglishUS() { return Profile{}; }

FakeLocale::Profile FakeLocale::BrazilianPortuguese() { return Profile{u",", false, u'/', false}; }

FakeLocale::Profile FakeLocale::German() { return Profile{u",", false, u'.', false}; }

FakeLocale::Profile FakeLocale::Turkish() { return Profile{u",", false, u'.', true}; }

// --- together ---

FakeWindows::FakeWindows() {
  sound.clock = &clock;
  installed_ = std::make_unique<ScopedPlatform>(Areas());
}

bool FakeServices::Stop(const std::u16string& name, FakeProcesses& processes) {
  for (ServiceEntry& service : services) {
    if (FoldUpper(service.name) != FoldUpper(name)) continue;
    // The program is the quoted first token, or else the text up to ".exe".
    std::u16string program = service.binaryPath;
    if (!program.empty() && program[0] == u'"') {
      program = program.substr(1, program.find(u'"', 1) - 1);
    } else if (auto exe = FoldUpper(program).find(u".EXE"); exe != std::u16string::npos) {
      program = program.substr(0, exe + 4);
    }
    for (std::uint32_t pid : processes.RunningFrom(program)) processes.Exit(pid);
    service.state = kServiceStopped;
    return true;
  }
  return false;
}

void FakeWindows::AddServiceTool(const std::u16string& path) {
  processes.AddProgram(path, FakeProgram::EndsAtOnce());
  processes.onShellExecute = [this, path](const ShellLaunch& launch) -> std::uint32_t {
    if (FoldUpper(launch.file) != FoldUpper(path)) return 2;
    if (launch.parameters == u"stop") {
      services.Stop(u"FirebirdGuardianDefaultInstance", processes);
      services.Stop(u"FirebirdServerDefaultInstance", processes);
    }
    return 42;
  };
}

Platform FakeWindows::Areas() {
  return Platform{&files,    &environment, &console, &application,     &clock,   &locale,
                  &registry, &processes,   &sound,   &synchronization, &services};
}

}  // namespace platform::fake
