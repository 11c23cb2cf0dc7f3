// Any UTF-16 text, however broken, must come out of the JSON writer as valid
// UTF-8 that a strict reader turns back into exactly the same code units.
// The reader below shares nothing with the writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/JsonWriter.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Strict UTF-8: shortest form only, no surrogates, nothing past U+10FFFF.
std::vector<char32_t> DecodeUtf8(const std::string& bytes) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    int extra;
    char32_t cp;
    char32_t least;
    if (b < 0x80) {
      extra = 0;
      cp = b;
      least = 0;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
      least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
      least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
      least = 0x10000;
    } else
      Fail();
    if (i + extra >= bytes.size()) Fail();  // cut short
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) Fail();
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail();
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  Fail();
}

struct Reader {
  const std::vector<char32_t>& in;
  std::size_t at = 0;

  char32_t Next() {
    if (at >= in.size()) Fail();
    return in[at++];
  }
  void SkipSpace() {
    while (at < in.size() && (in[at] == ' ' || in[at] == '\n')) ++at;
  }
  void Expect(char32_t c) {
    SkipSpace();
    if (Next() != c) Fail();
  }
  std::u16string StringLiteral() {
    Expect('"');
    std::u16string units;
    for (;;) {
      const char32_t c = Next();
      if (c == '"') return units;
      if (c < 0x20) Fail();  // raw control characters are not JSON
      if (c != '\\') {
        if (c >= 0x10000) {
          units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<char16_t>(c));
        }
        continue;
      }
      switch (Next()) {
        case '"': units.push_back(u'"'); break;
        case '\\': units.push_back(u'\\'); break;
        case '/': units.push_back(u'/'); break;
        case 'b': units.push_back(u'\b'); break;
        case 'f': units.push_back(u'\f'); break;
        case 'n': units.push_back(u'\n'); break;
        case 'r': units.push_back(u'\r'); break;
        case 't': units.push_back(u'\t'); break;
        case 'u': {
          int v = 0;
          for (int k = 0; k < 4; ++k) v = v * 16 + HexValue(Next());
          units.push_back(static_cast<char16_t>(v));
          break;
        }
        default: Fail();
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the layout and where the text is cut in two.
  const int indent = (data[0] & 1) ? 2 : 0;
  const std::uint8_t cut = data[0] >> 1;
  ++data;
  --size;
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::size_t at = text.empty() ? 0 : cut % (text.size() + 1);
  const std::u16string parts[] = {text.substr(0, at), text.substr(at)};

  support::JsonWriter json(indent);
  json.BeginArray();
  for (const auto& part : parts) json.String(part);
  json.EndArray();

  const std::vector<char32_t> decoded = DecodeUtf8(json.Text());
  Reader reader{decoded};
  reader.Expect('[');
  for (std::size_t i = 0; i < 2; ++i) {
    if (i > 0) reader.Expect(',');
    if (reader.StringLiteral() != parts[i]) Fail();
  }
  reader.Expect(']');
  if (reader.at != decoded.size()) Fail();
  return 0;
}
