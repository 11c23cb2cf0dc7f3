#pragma once
// The application object: owns the components that live as long as the
// program (the shared beeper of the error box). `main` creates it after the
// OS seam is installed, so whatever it owns is destroyed while the seam is
// still there; a test creates its own.
#include "support/Component.h"

class TApplication final : public TComponent {
 public:
  // Becomes the current application object.
  TApplication();
  // Destroys what it owns, then hands back to the object it replaced.
  ~TApplication() override;

 private:
  TApplication* previous_;
};

// The current application object, or null when none exists.
TApplication* Application();
