// The fake application's message box, alerts, input block and queue removal.
#include <algorithm>

#include "platform/fake/FakeWindows.h"

namespace platform::fake {

int FakeApplication::ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) {
  boxes.push_back({text, caption, flags});
  if (onMessageBox) onMessageBox(boxes.back());
  return boxAnswer;
}

bool FakeApplication::MessageBeep(std::uint32_t type) {
  messageBeeps.push_back(type);
  return true;
}

bool FakeApplication::BlockInput(bool block) {
  blockInputCalls.push_back(block);
  inputBlocked = block;
  return true;
}

bool FakeApplication::RemoveMessage(std::uint32_t first, std::uint32_t last) {
  auto it = std::find_if(messages.begin(), messages.end(), [&](std::uint32_t m) { return m >= first && m <= last; });
  if (it == messages.end()) return false;
  removed.push_back(*it);
  messages.erase(it);
  return true;
}

}  // namespace platform::fake
