#include <gtest/gtest.h>

#include <string>

#include "support/Component.h"

namespace {

class Recorder : public TComponent {
 public:
  Recorder(TComponent* owner, std::string& log, char name) : TComponent(owner), log_(log), name_(name) {}
  ~Recorder() override { log_.push_back(name_); }

 private:
  std::string& log_;
  char name_;
};

TEST(Component, AnOwnerDestroysWhatItOwnsNewestFirst) {
  std::string log;
  {
    TComponent owner;
    auto* a = new Recorder(&owner, log, 'a');
    new Recorder(a, log, 'c');  // owned by a
    new Recorder(&owner, log, 'b');
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  EXPECT_EQ(log, "bac");  // a component's own destructor runs before it destroys what it owns
}

TEST(Component, AComponentDestroyedFirstLeavesItsOwner) {
  std::string log;
  TComponent owner;
  auto* a = new Recorder(&owner, log, 'a');
  new Recorder(&owner, log, 'b');
  delete a;
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(log, "a");
}

}  // namespace
