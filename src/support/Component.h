#pragma once
// The component base: a component may have an owner, and an owner destroys
// the components it owns when it is destroyed itself.
#include <string>
#include <vector>

class TComponent {
 public:
  // An owned component must be created with `new`: its owner deletes it.
  explicit TComponent(TComponent* AOwner = nullptr);
  // Destroys the owned components, newest first, and leaves the owner.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }

  std::u16string Name;

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};
