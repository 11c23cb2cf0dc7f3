#pragma once
// A small streaming JSON writer: values go straight into one UTF-8 string,
// commas and (optionally) indentation are placed by the writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class JsonWriter {
 public:
  // `indent` > 0 puts every member and element on its own line, indented by
  // that many spaces per level; 0 writes everything on one line.
  explicit JsonWriter(int indent = 0);

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object; the value follows.
  JsonWriter& Key(std::string_view utf8Name);

  JsonWriter& String(std::u16string_view text);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& String(const char* utf8) { return String(std::string_view(utf8)); }
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // The text, or null when there is none.
  JsonWriter& StringOrNull(const std::optional<std::u16string>& text) { return text ? String(*text) : Null(); }
  JsonWriter& StringOrNull(const std::optional<std::string>& text) { return text ? String(*text) : Null(); }

  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void BreakLine();
  void Open(char bracket);
  void Close(char bracket);

  std::string out_;
  std::vector<bool> hasItems_;  // one entry per open object or array
  bool afterKey_ = false;
  int indent_;
};

// Appends `text` as a JSON string literal, quotes included. Paired UTF-16
// surrogates become the UTF-8 of their code point; a lone surrogate has no
// UTF-8 form and is written as a \u escape, so a parser gets back exactly the
// code units of `text` and the output stays valid UTF-8.
void AppendJsonString(std::string& out, std::u16string_view text);

}  // namespace support
