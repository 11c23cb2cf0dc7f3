#include "support/Thread.h"

TThread::~TThread() {
  // Last guard only: by now the derived part is gone, so a derived class
  // must have waited for its thread already.
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (Started()) return;
  thread_ = std::thread([this] {
    // An error must not take the whole program down: it ends the worker.
    try {
      Execute();
    } catch (...) {
      // The worker ends; the program that started it goes on.
    }
  });
}

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
    finished_ = true;
  }
}
