#pragma once
// Sounding one tone: Beep on the NT family, the PC speaker's timer on
// Windows without the NT kernel.
#include <cstdint>

// The tone that stands for silence.
inline constexpr std::uint16_t kRestTone = 1;

// Plays `tone` (Hz; the rest tone is silence) for `duration` ms and returns
// when it has ended.
void PlayOnSpeaker(std::uint16_t tone, std::uint32_t duration);
