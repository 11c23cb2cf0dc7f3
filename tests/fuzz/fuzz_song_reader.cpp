// Song files come from outside: whatever they hold, the reader must stay
// inside the text and fail only with its own errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "beeper/SongReader.h"
#include "beeper/Beeper.h"
#include "support/Convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: the length of the song name in characters (0 to 7); then the
  // name, then the file.
  if (size == 0) return 0;
  std::size_t nameChars = data[0] % 8;
  std::size_t nameBytes = 1 + 2 * nameChars;
  if (size < nameBytes) return 0;
  std::string name(reinterpret_cast<const char*>(data + 1), 2 * nameChars);
  std::string file(reinterpret_cast<const char*>(data + nameBytes), size - nameBytes);

  std::u16string song = SongTextFromBytes(name);
  std::u16string text = SongTextFromBytes(file);
  std::uint64_t notes = 0;
  try {
    ReadSong(text, song, u"fuzz.txt", [&](std::uint16_t tone, std::uint32_t msecs) {
      if (msecs > 9999 || tone == 0) __builtin_trap();  // only table tones and four-digit durations
      ++notes;
    });
  } catch (const EBeepError&) {
  } catch (const EConvertError&) {
  }
  // Every record takes at least two commas, so there are never more notes
  // than half the characters.
  if (notes > text.size() / 2) __builtin_trap();
  return 0;
}
