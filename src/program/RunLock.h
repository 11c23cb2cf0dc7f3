#pragma once
// One run per machine at a time. Two runs started together (a startup
// script and a deployment engine) would drive the same uninstaller, rename
// the same folder and write the same run log; so a run holds a machine-wide
// named mutex from its start to its end, and the system lets go of it if the
// process dies.
#include <memory>

#include "platform/Synchronization.h"

// The code Windows installers give for "another installation is already in
// progress"; deployment engines take it as "try again later".
inline constexpr int kExitAnotherRunInProgress = 1618;
// In the Global namespace: one object for every session of the machine.
inline constexpr const char16_t* kRunLockName = u"Global\\fbsweep-run";
inline constexpr const char16_t* kAnotherRunInProgress =
    u"Outra execução do fbsweep já está em andamento nesta máquina; nada foi alterado.";

// The run lock, held for as long as the result lives; null when another run
// holds it. Throws EOSError when Windows cannot give an answer.
std::unique_ptr<platform::MutexOwnership> TakeRunLock();
