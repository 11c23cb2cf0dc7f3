#pragma once
// Song files: UTF-16 LE text holding one or more songs. A song starts after
// the first occurrence of its name and the one character that follows it; it
// is a series of records "note,duration," with separators allowed before the
// note and before the duration, and it ends at "FINE" or at the end of the
// text. Example: Intro: C_1,200, E_1,200, REST,100, C_2,800, FINE
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct TNote {
  const char16_t* Name;
  std::uint16_t Tone;
};

// Five octaves of twelve notes (C, Cp, D ... B; p marks a sharp) with the
// octave suffixes _0, none, _1, _2, _3, then REST. Looked up in this order.
extern const std::array<TNote, 61> NoteTable;

// The file's bytes as UTF-16 little-endian text, two bytes per character; a
// last odd byte is no character and is dropped.
std::u16string SongTextFromBytes(const std::string& bytes);

// Hands every note of `Song` in `Text` to `Play` (tone, milliseconds) in
// order. Names not in the table are skipped. Throws EBeepError when the song
// is missing or a comma is, and EConvertError for a duration that is not a
// decimal number of at most four digits; the notes before the fault have
// been handed over. `FileName` only goes into the messages.
void ReadSong(std::u16string_view Text, const std::u16string& Song, const std::u16string& FileName,
              const std::function<void(std::uint16_t, std::uint32_t)>& Play);
