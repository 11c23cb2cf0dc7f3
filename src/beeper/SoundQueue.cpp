// The beeper's command queue and the worker that plays it.
#include "beeper/SoundQueue.h"

#include "beeper/Beeper.h"
#include "beeper/Speaker.h"

void TCmd::DoSound() const { PlayOnSpeaker(Tone, Duration); }

// --- the queue ---

TQueueList::~TQueueList() {
  // The worker has ended, so nobody else touches the list any more.
  for (int i = 0; i < List.Count(); ++i) delete List.ObjectAs<TCmd>(i);
  List.Clear();
}

void TQueueList::Insert(std::unique_ptr<TCmd> Obj, bool front) {
  std::lock_guard<std::mutex> lock(CS.FCS);
  auto object = reinterpret_cast<std::uintptr_t>(Obj.get());
  if (front) {
    List.InsertFront(u"");
    List.SetObject(0, object);
  } else {
    List.AddObject(u"", object);
  }
  Obj.release();  // the list holds it now
  if (Thread != nullptr) Thread->WakeLocked();
}

void TQueueList::Push(std::unique_ptr<TCmd> Obj) { Insert(std::move(Obj), false); }

void TQueueList::PushTop(std::unique_ptr<TCmd> Obj) { Insert(std::move(Obj), true); }

std::unique_ptr<TCmd> TQueueList::Pop() {
  std::lock_guard<std::mutex> lock(CS.FCS);
  if (List.Count() == 0) return nullptr;
  std::unique_ptr<TCmd> front(List.ObjectAs<TCmd>(0));
  List.Delete(0);
  return front;
}

// --- the worker ---

TCriticalSection& TSoundThread::QueueLock() { return Beeper->SoundList->CS; }

TSoundThread::~TSoundThread() {
  Terminate();
  ResumeThread();
  WaitFor();
}

void TSoundThread::Execute() {
  while (!Terminated()) {
    if (std::unique_ptr<TCmd> cmd = Beeper->SoundList->Pop()) {
      cmd->DoSound();  // with no lock held: a push never waits for a sound
    } else {
      SuspendThread();
    }
  }
}

void TSoundThread::SuspendThread() {
  std::unique_lock<std::mutex> lock(QueueLock().FCS);
  // Deciding to sleep under the queue's lock is what keeps a push from
  // slipping in between finding the queue empty and going to sleep.
  if (suspended_ || Terminated() || Beeper->SoundList->List.Count() > 0) return;
  suspended_ = true;
  wake_.wait(lock, [this] { return !suspended_ || Terminated(); });
  suspended_ = false;
}

void TSoundThread::ResumeThread() {
  if (Beeper->SoundList == nullptr) return;  // the beeper is still being built
  std::lock_guard<std::mutex> lock(QueueLock().FCS);
  if (suspended_) {
    suspended_ = false;
    wake_.notify_one();
  }
}

void TSoundThread::WakeLocked() {
  if (!Started()) {
    Start();  // the first command starts the worker
  } else if (suspended_) {
    suspended_ = false;
    wake_.notify_one();
  }
}
