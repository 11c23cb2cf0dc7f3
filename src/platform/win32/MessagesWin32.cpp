// The application's message box, alerts, input block and the removal of
// queued messages.
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

// A console program has no application window: the box has no owner.
int Win32Application::ShowMessageBox(const std::u16string& text, const std::u16string& caption, std::uint32_t flags) {
  return MessageBoxW(nullptr, W(text), W(caption), flags);
}

bool Win32Application::MessageBeep(std::uint32_t type) { return ::MessageBeep(type) != FALSE; }

bool Win32Application::BlockInput(bool block) { return ::BlockInput(block ? TRUE : FALSE) != FALSE; }

bool Win32Application::RemoveMessage(std::uint32_t first, std::uint32_t last) {
  MSG msg;
  return PeekMessageW(&msg, nullptr, first, last, PM_REMOVE | PM_NOYIELD) != FALSE;
}

}  // namespace platform::win32
