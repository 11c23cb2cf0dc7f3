#include "beeper/SongReader.h"

#include "beeper/Beeper.h"
#include "support/Convert.h"
#include "platform/TextEncoding.h"

const std::array<TNote, 61> NoteTable = {{
    {u"C_0", 65},         {u"Cp_0", 69},   {u"D_0", 73},    {u"Dp_0", 78},   {u"E_0", 82},    {u"F_0", 87},
    {u"Fp_0", 92},        {u"G_0", 98},    {u"Gp_0", 104},  {u"A_0", 110},   {u"Ap_0", 116},  {u"B_0", 123},
    {u"C", 131},          {u"Cp", 138},    {u"D", 149},     {u"Dp", 155},    {u"E", 165},     {u"F", 174},
    {u"Fp", 189},         {u"G", 196},     {u"Gp", 207},    {u"A", 220},     {u"Ap", 233},    {u"B", 247},
    {u"C_1", 261},        {u"Cp_1", 277},  {u"D_1", 293},   {u"Dp_1", 311},  {u"E_1", 329},   {u"F_1", 349},
    {u"Fp_1", 370},       {u"G_1", 392},   {u"Gp_1", 415},  {u"A_1", 440},   {u"Ap_1", 466},  {u"B_1", 494},
    {u"C_2", 523},        {u"Cp_2", 554},  {u"D_2", 587},   {u"Dp_2", 622},  {u"E_2", 659},   {u"F_2", 698},
    {u"Fp_2", 740},       {u"G_2", 784},   {u"Gp_2", 830},  {u"A_2", 880},   {u"Ap_2", 932},  {u"B_2", 988},
    {u"C_3", 1046},       {u"Cp_3", 1109}, {u"D_3", 1174},  {u"Dp_3", 1244}, {u"E_3", 1318},  {u"F_3", 1397},
    {u"Fp_3", 1480},      {u"G_3", 1568},  {u"Gp_3", 1661}, {u"A_3", 1760},  {u"Ap_3", 1864}, {u"B_3", 1975},
    {u"REST", kRestTone},
}};

namespace {

// Every token (a note name, a duration, the end mark) is at most this long.
constexpr size_t kTokenLength = 4;

// Characters 0 to 255 other than ASCII digits, letters and the underscore.
bool IsSeparator(char16_t c) {
  if (c > 0xFF) return false;
  bool word = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
  return !word;
}

size_t SkipSeparators(std::u16string_view text, size_t pos) {
  while (pos < text.size() && IsSeparator(text[pos])) ++pos;
  return pos;
}

// The text from `pos` up to the next comma; `pos` moves behind the comma.
std::u16string_view UpToComma(std::u16string_view text, size_t& pos) {
  size_t comma = text.find(u',', pos);
  if (comma == std::u16string_view::npos) throw EBeepError("Beeper: Wrong Char");
  std::u16string_view token = text.substr(pos, comma - pos);
  pos = comma + 1;
  return token;
}

const TNote* FindNote(std::u16string_view name) {
  if (name.size() > kTokenLength) return nullptr;  // longer than any name in the table
  for (const TNote& note : NoteTable) {
    if (name == note.Name) return &note;
  }
  return nullptr;
}

std::uint32_t ToDuration(std::u16string_view text) {
  if (text.size() > kTokenLength) {
    throw EConvertError("\"" + platform::ToUtf8(text) + "\" is not a duration of at most four digits");
  }
  // A separator never starts the text, so there is no sign: 0 to 9999.
  return static_cast<std::uint32_t>(StrToInt(std::u16string(text)));
}

}  // namespace

std::u16string SongTextFromBytes(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

void ReadSong(std::u16string_view Text, const std::u16string& Song, const std::u16string& FileName,
              const std::function<void(std::uint16_t, std::uint32_t)>& Play) {
  size_t found = Song.empty() ? std::u16string_view::npos : Text.find(Song);
  if (found == std::u16string_view::npos) {
    throw EBeepError("Can Not Locate Song " + platform::ToUtf8(Song) + " in " + platform::ToUtf8(FileName));
  }
  // The character right after the name is skipped, whatever it is.
  size_t pos = found + Song.size() + 1;
  for (;;) {
    pos = SkipSeparators(Text, pos);
    // A song that lacks its end mark ends with the text.
    if (pos >= Text.size()) return;
    if (Text.substr(pos, kTokenLength) == u"FINE") return;
    std::u16string_view name = UpToComma(Text, pos);
    pos = SkipSeparators(Text, pos);
    std::u16string_view duration = UpToComma(Text, pos);
    if (const TNote* note = FindNote(name)) Play(note->Tone, ToDuration(duration));
  }
}
