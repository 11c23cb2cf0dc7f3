#pragma once
// The component base: a component may be created with an owner, and an
// owner destroys the components it owns when it is destroyed itself.
// A component with an owner is created with `new`; the owner deletes it.
#include <cstddef>
#include <vector>

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  // Destroys the owned components, the newest first, then leaves the owner.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }

 protected:
  void DestroyComponents();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};
