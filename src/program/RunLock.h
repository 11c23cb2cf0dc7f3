#pragma once
// One run per machine at a time. Two runs started together (a startup
// script and a deployment engine) would drive the same uninstaller, rename
// the same folder and write the same run log; so a run holds a machine-wide
// named mutex from its start to its end, and the system lets go of it if the
// process dies.
#include <cstdint>
#include <memory>

#include "platform/Synchronization.h"
#include "support/ExitCodes.h"

// In the Global namespace: one object for every session of the machine.
inline constexpr const char16_t* kRunLockName = u"Global\\fbsweep-run";
inline constexpr const char16_t* kAnotherRunInProgress =
    u"Outra execução do fbsweep já está em andamento nesta máquina; nada foi alterado.";
// Anyone may create a name in the Global namespace. A lock that no run made
// is not a run: waiting for it would postpone the removal for ever (engines
// retry 1618 without end), so the run says so and goes on without it.
inline constexpr const char16_t* kRunLockSquatted =
    u"A trava Global\\fbsweep-run desta máquina foi criada por outro programa, não por uma execução do fbsweep; "
    u"a execução continua sem ela.";

// Any other failure to make the lock (Windows short of memory or handles, a
// name that leads nowhere) is not a run either. The lock only keeps two runs
// apart; ending the run over it would leave Firebird in place on every
// later attempt as well (engines do not retry exit 1), so the run says why
// and goes on without it.
inline constexpr const char16_t* kRunLockUnavailable =
    u"A trava Global\\fbsweep-run desta m\u00E1quina n\u00E3o p\u00F4de ser criada (erro ";
inline constexpr const char16_t* kRunLockUnavailableEnd = u" do Windows); a execu\u00E7\u00E3o continua sem ela.";

enum class RunLockState {
  Held,         // this run holds it
  Busy,         // another run holds it
  Squatted,     // another program took its name; the run goes on without it
  Unavailable,  // Windows would not make it (`error` says why); the run goes on without it
};

struct RunLock {
  RunLockState state = RunLockState::Busy;
  std::unique_ptr<platform::MutexOwnership> ownership;  // held for as long as it lives
  std::uint32_t error = 0;                              // the Windows error, when Unavailable
};

// Takes the run lock, or says why the run goes on without it.
RunLock TakeRunLock();
