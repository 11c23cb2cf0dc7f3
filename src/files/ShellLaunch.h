#pragma once
// Shell launch: a program or document started through the Windows shell, its
// failure turned into a readable text.
#include <cstdint>
#include <string>

// Starts FileName through the shell with its own folder as working
// directory; an empty Parameters passes none at all. Returns the empty text
// on success, otherwise the error text; with ShowError also shows it.
std::u16string ShellOpen(const std::u16string& FileName, const std::u16string& Parameters, int ShowCmd, bool ShowError);
// The text for a ShellExecuteW result, ended by a CR and "Arquivo:" FileName;
// empty for a success (above 32).
std::u16string ShellErrorText(std::uint32_t Code, const std::u16string& FileName);
