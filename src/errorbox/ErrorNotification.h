#pragma once
// Showing an error to the user: an alert tone, then a modal error box with a
// fixed caption; and the release of a system-wide input block.
#include <cstdint>
#include <string>

class TbtBeeper;

// Settings, fixed for the whole program.
// 1: a tone through the shared beeper; 2: the system's error beep; other: silence.
extern std::int32_t SoundMode;
// Appended to the caption of the error box.
extern std::u16string ErrorCaptionSuffix;
// Keyboard and mouse input of the whole system is blocked by this program.
extern bool InputBlocked;

// The beeper that plays every alert tone: owned by the application object,
// created with the first tone. Null before that.
TbtBeeper* SharedBeeper();

// Releases a pending input block, sounds the alert and shows `Text` in a
// modal error box; returns when the box has been closed.
void ShowErrorMessage(const std::u16string& Text);
void AlertSound(bool SkipSystemBeep);
// Hands one tone to the shared beeper and returns at once.
void PlayTone(std::uint16_t Tone, std::uint32_t MSecs);
void ReleaseInputBlock(bool FlushFirst);
// Drops the calling thread's queued keyboard and mouse messages.
void FlushInputMessages();
