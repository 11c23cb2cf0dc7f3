#pragma once
// Small text, path and date helpers shared by the whole program.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/TextEncoding.h"
#include "support/DateTime.h"

std::u16string IncludeEnding(const std::u16string& Ending, const std::u16string& Text);
std::u16string ExcludeEnding(const std::u16string& Ending, const std::u16string& Text);
std::u16string BoolToText(bool Value, int Style);
// Reads a retirement stamp written by this program: six digits, day, month
// and two-digit year, in every locale. DefaultDate when it is not a date.
support::TDateTime DDMMYYToDate(const std::u16string& Text, support::TDateTime DefaultDate);
std::u16string TrimPathDelimiters(const std::u16string& Path);

namespace support {

// Upper case as NTFS compares names, the same on every machine: accented
// letters are converted, but "i" stays "I" also where the user's language
// (Turkish, Azeri) would make it a dotted capital that no path contains.
std::u16string UpperCase(const std::u16string& text);

// Decimal digits of `value`, left-padded with zeros to `width`.
using platform::Digits;

// 1-based position of the first occurrence of `needle` in `text`
// (case-sensitive), 0 when there is none.
int Pos(std::u16string_view needle, std::u16string_view text);

// `text` without the first occurrence of `part` (case-sensitive); unchanged
// when it does not occur.
std::u16string RemoveFirst(const std::u16string& text, const std::u16string& part);

// The file name of a path (beside the directory search, where the layers
// below this one read it too).
using platform::FileNameOf;

// The folder part of a path, with its separator; empty for a bare file name.
std::u16string FolderOf(const std::u16string& path);

}  // namespace support
