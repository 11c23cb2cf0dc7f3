#pragma once
// Reading what the fake sound sink heard, in a compact form:
// "440/100" a tone, "-/300" a rest, "61:03" a port write (hex port:byte).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "beeper/Beeper.h"
#include "platform/fake/FakeWindows.h"

namespace sound_timeline {

using platform::fake::SoundEvent;

inline std::string Describe(const SoundEvent& e) {
  char buffer[32];
  switch (e.kind) {
    case SoundEvent::Kind::Tone: std::snprintf(buffer, sizeof buffer, "%u/%u", e.value, e.duration); break;
    case SoundEvent::Kind::Rest: std::snprintf(buffer, sizeof buffer, "-/%u", e.value); break;
    case SoundEvent::Kind::PortWrite: std::snprintf(buffer, sizeof buffer, "%02X:%02X", e.port, e.value); break;
  }
  return buffer;
}

inline std::string Describe(const std::vector<SoundEvent>& events) {
  std::string out;
  for (const auto& e : events) out += (out.empty() ? "" : " ") + Describe(e);
  return out;
}

// A rest no test asks for: it marks the end of what a test queued.
constexpr std::uint32_t kMarker = 65521;

inline bool IsMarker(const SoundEvent& e) { return e.kind == SoundEvent::Kind::Rest && e.value == kMarker; }

// Queues the marker and waits until the worker reaches it; returns what was
// heard since the previous marker (the queue is first in, first out, so that
// is everything queued in between, in order).
inline std::vector<SoundEvent> PlayedEvents(platform::fake::FakeSound& sound, TbtBeeper& beeper) {
  auto markers = [](const std::vector<SoundEvent>& events) {
    size_t n = 0;
    for (const auto& e : events) n += IsMarker(e) ? 1 : 0;
    return n;
  };
  size_t before = markers(sound.Events());
  beeper.PauseFor(kMarker);
  bool reached = sound.WaitFor([&](const std::vector<SoundEvent>& events) { return markers(events) > before; });
  EXPECT_TRUE(reached) << "the worker never reached the end of the queue";
  std::vector<SoundEvent> all = sound.Events(), out;
  size_t seen = 0;
  for (const auto& e : all) {
    if (IsMarker(e)) {
      if (++seen > before) break;
      out.clear();
      continue;
    }
    if (seen == before) out.push_back(e);
  }
  return out;
}

inline std::string Played(platform::fake::FakeSound& sound, TbtBeeper& beeper) {
  return Describe(PlayedEvents(sound, beeper));
}

}  // namespace sound_timeline
