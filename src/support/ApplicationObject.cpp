#include "support/ApplicationObject.h"

namespace {
TApplication* current = nullptr;
}

TApplication::TApplication() : previous_(current) { current = this; }

TApplication::~TApplication() {
  DestroyComponents();
  current = previous_;
}

TApplication* Application() { return current; }
