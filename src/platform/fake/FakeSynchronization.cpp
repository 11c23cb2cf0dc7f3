#include "platform/fake/FakeWindows.h"

namespace platform::fake {
namespace {

class FakeOwnership final : public MutexOwnership {
 public:
  FakeOwnership(FakeSynchronization& owner, std::u16string name) : owner_(owner), name_(std::move(name)) {}
  ~FakeOwnership() override { owner_.ownedHere.erase(name_); }

 private:
  FakeSynchronization& owner_;
  std::u16string name_;
};

}  // namespace

MutexAttempt FakeSynchronization::TryOwnMutex(const std::u16string& name) {
  attempts.push_back(name);
  MutexAttempt attempt;
  if (auto failure = failures.find(name); failure != failures.end()) {
    attempt.error = failure->second;
    return attempt;
  }
  // Kernel object names are case-sensitive.
  if (squatted.count(name) != 0) {
    attempt.outcome = MutexAttempt::Outcome::Squatted;
    return attempt;
  }
  if (ownedElsewhere.count(name) != 0) {
    attempt.outcome = MutexAttempt::Outcome::OwnedElsewhere;
    return attempt;
  }
  ownedHere.insert(name);
  attempt.outcome = MutexAttempt::Outcome::Owned;
  attempt.ownership = std::make_unique<FakeOwnership>(*this, name);
  return attempt;
}

}  // namespace platform::fake
