#pragma once
// Small text, path and date helpers shared by the whole program.
#include <string>

#include "support/DateTime.h"

std::u16string IncludeEnding(const std::u16string& Ending, const std::u16string& Text);
std::u16string ExcludeEnding(const std::u16string& Ending, const std::u16string& Text);
std::u16string BoolToText(bool Value, int Style);
// Reads a retirement stamp written by this program: six digits, day, month
// and two-digit year, in every locale. DefaultDate when it is not a date.
support::TDateTime DDMMYYToDate(const std::u16string& Text, support::TDateTime DefaultDate);
std::u16string TrimPathDelimiters(const std::u16string& Path);
