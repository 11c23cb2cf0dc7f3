#include <memory>
#include <string>

#include "SoundTimeline.h"
#include "TestFake.h"
#include "beeper/SongReader.h"
#include "beeper/Beeper.h"
#include "support/Convert.h"
#include "support/OsError.h"

namespace {

using sound_timeline::Played;

// The bytes of a song file: UTF-16 little-endian, no byte-order mark.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

constexpr char16_t kFile[] = u"C:\\songs\\tunes.txt";

class SongFileTest : public FakeTest {
 protected:
  std::unique_ptr<TbtBeeper> beeper = std::make_unique<TbtBeeper>(nullptr);
};

enum class Fault { None, BeepError, ConvertError };

TEST_F(SongFileTest, ReadsTheSongRecordByRecord) {
  const struct {
    const char* what;
    std::u16string text, song;
    const char* played;
    Fault fault;
    const char* message;
  } rows[] = {
      {"the example song", u"Intro: C_1,200, E_1,200, REST,100, C_2,800, FINE", u"Intro",
       "261/200 329/200 -/100 523/800", Fault::None, ""},
      {"the second song of a file", u"A: C,100, FINE\r\nB: D,150, Fp,50, FINE\r\n", u"B", "149/150 189/50", Fault::None,
       ""},
      {"the first occurrence counts", u"xIntro C_0,10, FINE Intro: D_3,20, FINE", u"Intro", "65/10", Fault::None, ""},
      {"the character after the name is skipped", u"SC_1,10, D_1,20, FINE", u"S", "293/20", Fault::None, ""},
      {"an unknown note is skipped with its duration", u"S: C_1,100, H_1,x, D_1,100, FINE", u"S", "261/100 293/100",
       Fault::None, ""},
      {"note names are case-sensitive", u"S: c_1,100, Cp_1,100, FINE", u"S", "277/100", Fault::None, ""},
      {"Latin-1 letters separate, wider characters do not", u"S:\u00E9C_1,\u00E7100,\u0100D,100, E,100, FINE", u"S",
       "261/100 165/100", Fault::None, ""},
      {"a text that ends without FINE", u"S: C_1,100, D_1,100,\r\n", u"S", "261/100 293/100", Fault::None, ""},
      {"a song name at the very end", u"C_1,100, S", u"S", "", Fault::None, ""},
      {"FINE ends a longer word too", u"S: C_1,100, FINEST, D_1,100,", u"S", "261/100", Fault::None, ""},
      {"a name longer than a token is unknown", u"S: C_1xyz,100, REST_1,100, D_1,100, FINE", u"S", "293/100",
       Fault::None, ""},
      {"a missing comma after earlier records", u"S: C_1,100, E_1,200 FINE", u"S", "261/100", Fault::BeepError,
       "Beeper: Wrong Char"},
      {"a note without its comma", u"S: C_1,100, E_1", u"S", "261/100", Fault::BeepError, "Beeper: Wrong Char"},
      {"a missing song", u"S: C_1,100, FINE", u"Nope", "", Fault::BeepError,
       "Can Not Locate Song Nope in C:\\songs\\tunes.txt"},
      {"the search is case-sensitive", u"S: C_1,100, FINE", u"s", "", Fault::BeepError,
       "Can Not Locate Song s in C:\\songs\\tunes.txt"},
      {"an empty song name", u"S: C_1,100, FINE", u"", "", Fault::BeepError,
       "Can Not Locate Song  in C:\\songs\\tunes.txt"},
      {"an empty file", u"", u"S", "", Fault::BeepError, "Can Not Locate Song S in C:\\songs\\tunes.txt"},
      {"a duration longer than a token", u"S: C_1,100, D_1,12000, E_1,100, FINE", u"S", "261/100", Fault::ConvertError,
       "12000"},
      {"a duration that is not a number", u"S: C_1,100, D_1,1x0, FINE", u"S", "261/100", Fault::ConvertError, "1x0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    os.files.AddFileWithContent(kFile, Utf16Le(row.text));
    try {
      beeper->PlayTextFile(kFile, row.song);
      EXPECT_EQ(row.fault, Fault::None);
    } catch (const EBeepError& e) {
      EXPECT_EQ(row.fault, Fault::BeepError);
      EXPECT_EQ(std::string(e.what()), row.message);
    } catch (const EConvertError& e) {
      EXPECT_EQ(row.fault, Fault::ConvertError);
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Played(os.sound, *beeper), row.played);
  }
}

TEST_F(SongFileTest, AnOddLastByteIsNoCharacter) {
  os.files.AddFileWithContent(kFile, Utf16Le(u"S: C_1,100,") + "\x2C");
  beeper->PlayTextFile(kFile, u"S");
  EXPECT_EQ(Played(os.sound, *beeper), "261/100");
}

TEST_F(SongFileTest, AFileThatCannotBeReadRaisesItsWindowsError) {
  try {
    beeper->PlayTextFile(u"C:\\songs\\missing.txt", u"S");
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }
  EXPECT_EQ(Played(os.sound, *beeper), "");
}

TEST(NoteTable, HoldsFiveOctavesAndTheRest) {
  ASSERT_EQ(NoteTable.size(), 61u);
  EXPECT_EQ(std::u16string(NoteTable[0].Name), u"C_0");
  EXPECT_EQ(NoteTable[0].Tone, 65);
  EXPECT_EQ(std::u16string(NoteTable[14].Name), u"D");
  EXPECT_EQ(NoteTable[14].Tone, 149);
  EXPECT_EQ(std::u16string(NoteTable[18].Name), u"Fp");
  EXPECT_EQ(NoteTable[18].Tone, 189);
  EXPECT_EQ(std::u16string(NoteTable[33].Name), u"A_1");
  EXPECT_EQ(NoteTable[33].Tone, 440);
  EXPECT_EQ(std::u16string(NoteTable[59].Name), u"B_3");
  EXPECT_EQ(NoteTable[59].Tone, 1975);
  EXPECT_EQ(std::u16string(NoteTable[60].Name), u"REST");
  EXPECT_EQ(NoteTable[60].Tone, 1);
}

}  // namespace
