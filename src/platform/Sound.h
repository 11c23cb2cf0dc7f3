#pragma once
// Sound area of the OS seam: tones, the PC speaker's ports, alerts.
namespace platform {

class Sound {
 public:
  virtual ~Sound() = default;
};

}  // namespace platform
