#pragma once
// The OS seam. Feature code reaches the operating system only through the
// areas below. `main` installs the real backend; tests swap in the fake with
// ScopedPlatform.
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Sound.h"
#include "platform/Synchronization.h"

namespace platform {

struct Platform {
  FileSystem* files = nullptr;
  Environment* environment = nullptr;
  Console* console = nullptr;
  Application* application = nullptr;
  Clock* clock = nullptr;
  Locale* locale = nullptr;
  Registry* registry = nullptr;
  Processes* processes = nullptr;
  Sound* sound = nullptr;
  Synchronization* synchronization = nullptr;
  Services* services = nullptr;
};

Platform& Current();

inline FileSystem& Files() { return *Current().files; }
inline Environment& Env() { return *Current().environment; }
inline Console& Out() { return *Current().console; }
inline Application& App() { return *Current().application; }
inline Clock& Time() { return *Current().clock; }
inline Locale& Loc() { return *Current().locale; }
inline Registry& Reg() { return *Current().registry; }
inline Processes& Procs() { return *Current().processes; }
inline Sound& Snd() { return *Current().sound; }
inline Synchronization& Sync() { return *Current().synchronization; }
inline Services& Svc() { return *Current().services; }

// Installs a platform for the lifetime of the guard, then restores the one
// that was there before.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(const Platform& replacement) : saved_(Current()) { Current() = replacement; }
  ~ScopedPlatform() { Current() = saved_; }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform saved_;
};

}  // namespace platform
