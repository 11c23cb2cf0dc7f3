#pragma once
// Programs to start on some backend (the fake or real Windows), for the
// shared process expectations. Each test tier links its own maker.
#include <cstdint>
#include <memory>
#include <string>

class ProcessWorld {
 public:
  virtual ~ProcessWorld() = default;
  // A command line for a console program that runs about this long.
  virtual std::u16string ConsoleProgram(std::uint32_t runsForMs) = 0;
  // A window program that is busy first, then reads its messages until it
  // ends.
  virtual std::u16string WindowProgram(std::uint32_t busyMs, std::uint32_t runsForMs) = 0;
  // The full path of a program file with this name that, started without
  // arguments, runs until it is ended.
  virtual std::u16string LongRunningProgram(const std::u16string& fileName) = 0;
  // A command line naming no existing program.
  virtual std::u16string MissingProgram() = 0;
  // An existing folder, and one that does not exist.
  virtual std::u16string Folder() = 0;
  virtual std::u16string MissingFolder() = 0;
};

// Builds a world with its backend installed as the current platform.
std::unique_ptr<ProcessWorld> MakeProcessWorld();
