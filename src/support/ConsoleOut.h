#pragma once
// One console line per event, ended by CR LF.
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/Console.h"

namespace support {

// A console write that failed. Outside a guarded step it ends the run; a
// step's guard contains it as it contains every failure of its step.
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What is reported for a failure that carries no message of its own.
inline constexpr const char16_t* kUnexpectedError = u"Erro inesperado (unexpected error)";

// Standard output. Throws EOutputError when the write fails; a process with
// no standard output at all drops the line.
void WriteLine(const std::u16string& text);
void WriteErrorLine(const std::u16string& text);  // standard error; never throws

// Sees every line of both streams (without its line end) before it is
// written, whatever becomes of the write: a log kept beside the console
// gets every line even where the console has nowhere to put it.
using LineTap = std::function<void(platform::Stream stream, const std::u16string& line)>;

// Installs a tap for the lifetime of the guard.
class ScopedLineTap {
 public:
  explicit ScopedLineTap(LineTap tap);
  ~ScopedLineTap();
  ScopedLineTap(const ScopedLineTap&) = delete;
  ScopedLineTap& operator=(const ScopedLineTap&) = delete;

 private:
  LineTap saved_;
};

}  // namespace support
