/*
 * Checks a whole text as strict JSON and records it as one flat list of nodes in document order,
 * which hold offsets into the text instead of copies. Parse clears the tree, runs the nested
 * Parser over the text and keeps the result only if all of it was accepted. Value and its Iterator
 * then move through that list by index, a container's extent being its count of nodes and a
 * string's or number's its count of bytes. Escapes are checked while parsing but decoded only when
 * a string is read, so the text must outlive the tree and the values taken from it.
 */
#include "fleet/JsonTree.h"

#include <algorithm>
#include <cstring>

namespace fleet {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `at`, or -1.
int Hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The length of the UTF-8 sequence at `at` (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // Past the end this gives 0, which lies outside every range tested below, so a sequence cut off
  // by the end of the text fails without a bounds check of its own.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto follows = [&](std::size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
  const unsigned lead = byte(at);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
    // be a surrogate (ED A0 80 is U+D800).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 90 80 80 is U+10000, the first that needs four bytes, and F4 8F BF BF is U+10FFFF, the
    // last there is.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) && follows(at + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// Recursive descent, the depth bounded before each step down, so a hostile
// text costs no more stack than a report does.
class JsonTree::Parser {
 public:
  Parser(JsonTree& tree, std::string_view text, int deepest, std::size_t most)
      : tree_(tree), text_(text), deepest_(deepest), most_(most) {}

  // Returns an empty string when the text is accepted. What follows the value may only be space:
  // "{} x" is refused at byte 4.
  std::string Run() {
    SkipSpace();
    if (!ParseValue(0)) return refusal_;
    SkipSpace();
    if (at_ != text_.size()) return NotJson();
    return {};
  }

 private:
  // Expects at_ on the value's first byte, space already skipped, and leaves it just past the
  // value. When it returns false, refusal_ is set and the parse is over.
  bool ParseValue(int depth) {
    // Object keys go straight to ParseString and are not counted here, so the list can hold almost
    // twice as many nodes as values.
    if (++values_ > most_) {
      return Refuse("valores demais para ser um relat\xC3\xB3rio (mais de " + std::to_string(most_) + ")");
    }
    if (at_ >= text_.size()) return Fail();
    switch (text_[at_]) {
      case '{': return ParseContainer(depth, Kind::Object);
      case '[': return ParseContainer(depth, Kind::Array);
      case '"': return ParseString();
      case 't': return Literal("true", Kind::True);
      case 'f': return Literal("false", Kind::False);
      case 'n': return Literal("null", Kind::Null);
      default: return ParseNumber();
    }
  }

  bool ParseContainer(int depth, Kind kind) {
    // The outermost container is at depth 0: with deepest_ at 1, "[]" passes and "[[]]" is
    // refused.
    if (depth + 1 > deepest_) {
      return Refuse("aninhamento profundo demais (mais de " + std::to_string(deepest_) + " n\xC3\xADveis)");
    }
    // An index, not a reference: the children appended below may move the vector's storage.
    const auto index = static_cast<std::uint32_t>(tree_.nodes_.size());
    tree_.nodes_.push_back({static_cast<std::uint32_t>(at_), 0, kind, false});
    const char close = kind == Kind::Object ? '}' : ']';
    ++at_;
    SkipSpace();
    // The empty container is settled here, so that in the loop a value must follow each comma:
    // "[1,]" fails.
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
    } else {
      for (;;) {
        if (kind == Kind::Object) {
          // When ParseString has failed, this second Fail builds the same message, because at_
          // already stands on the offending byte.
          if (at_ >= text_.size() || text_[at_] != '"' || !ParseString()) return Fail();
          SkipSpace();
          if (at_ >= text_.size() || text_[at_] != ':') return Fail();
          ++at_;
          SkipSpace();
        }
        if (!ParseValue(depth + 1)) return false;
        SkipSpace();
        if (at_ >= text_.size()) return Fail();
        if (text_[at_] == close) {
          ++at_;
          break;
        }
        if (text_[at_] != ',') return Fail();
        ++at_;
        SkipSpace();
      }
    }
    // The extent counts the container itself and everything beneath it: {"a":1} is three nodes,
    // object, key and number, and an empty container is one.
    tree_.nodes_[index].SetExtent(static_cast<std::uint32_t>(tree_.nodes_.size()) - index);
    return true;
  }

  // The node covers the raw bytes between the quotes, escapes left as written.
  bool ParseString() {
    const std::size_t begin = ++at_;
    bool escaped = false;
    for (;;) {
      // Plain characters in a run: most of a report.
      while (at_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      if (at_ >= text_.size()) return Fail();
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') break;
      if (c < 0x20) return Fail();
      if (c >= 0x80) {
        const std::size_t length = Utf8Length(text_, at_);
        if (length == 0) return Fail();
        at_ += length;
        continue;
      }
      // Only a backslash gets this far: the quote, control characters and bytes from 0x80 up were
      // dealt with above.
      escaped = true;
      if (at_ + 1 >= text_.size()) return Fail(at_ + 1);
      // std::strchr also finds the terminating null, hence the separate test that keeps a NUL byte
      // from passing as an escape.
      const char e = text_[at_ + 1];
      if (e == 'u') {
        // Only the four digits are checked here; whether surrogates pair up is left to AppendTo.
        if (Hex4(text_, at_ + 2) < 0) return Fail(at_ + 2);
        at_ += 6;
      } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
        at_ += 2;
      } else {
        return Fail(at_ + 1);
      }
    }
    tree_.nodes_.push_back(
        {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at_ - begin), Kind::String, escaped});
    ++at_;
    return true;
  }

  // Also reached for any byte that starts no other value, which then fails here. After a leading 0
  // no further digit is taken, so in "01" the 1 is left over and the caller refuses it.
  bool ParseNumber() {
    const std::size_t begin = at_;
    const auto digit = [&] { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; };
    const auto digits = [&] {
      if (!digit()) return false;
      while (digit()) ++at_;
      return true;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return Fail();
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return Fail();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return Fail();
    }
    tree_.nodes_.push_back(
        {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at_ - begin), Kind::Number, false});
    return true;
  }

  // Advances byte by byte, so a refusal names the first byte that differs: "trux" fails at byte 4.
  bool Literal(std::string_view word, Kind kind) {
    for (char c : word) {
      if (at_ >= text_.size() || text_[at_] != c) return Fail();
      ++at_;
    }
    tree_.nodes_.push_back({static_cast<std::uint32_t>(at_ - word.size()), 0, kind, false});
    return true;
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  std::string NotJson() const {
    return "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte " + std::to_string(at_ + 1) + ")";
  }
  bool Fail() { return Refuse(NotJson()); }
  bool Fail(std::size_t at) {
    at_ = at;
    return Fail();
  }
  bool Refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
  }

  JsonTree& tree_;
  std::string_view text_;
  int deepest_;
  std::size_t most_;
  std::size_t at_ = 0;
  std::size_t values_ = 0;
  std::string refusal_;
};

// U+00E9 becomes C3 A9: its top bits 3 join C0, its low six bits 29 join 80. The value is not
// checked, so surrogates must be replaced beforehand, as AppendTo does.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Returns an empty string on success, otherwise the refusal in words, with the tree left empty.
// Either way, values taken from the previous text no longer hold.
std::string JsonTree::Parse(std::string_view text, int deepest, std::size_t most) {
  // Room that one large text made (a hostile one, or a rare large report)
  // is given back before the next is read, not kept for the rest: the list
  // of the text just read stays until then, however long.
  constexpr std::size_t kKeptRoom = 64 * 1024;
  const auto release = [&] {
    if (nodes_.capacity() > kKeptRoom) {
      std::vector<Node>().swap(nodes_);
    } else {
      nodes_.clear();
    }
  };
  release();
  text_ = {};
  repeated_.clear();
  // Offsets and lengths are kept in 28 bits; a report is far smaller.
  if (text.size() > kExtentMask) return "n\xC3\xA3o \xC3\xA9 JSON v\xC3\xA1lido (byte 1)";
  // Each value brings at most one key node with it, so half the mask keeps even the outermost
  // container's extent within its bits.
  most = std::min<std::size_t>(most, kExtentMask / 2);
  std::string refusal = Parser(*this, text, deepest, most).Run();
  if (!refusal.empty()) {
    release();
    return refusal;
  }
  text_ = text;
  return {};
}

// Takes only plain digits with an optional minus: 2.0 and 1e3 give nothing, nor does a number
// outside 64 bits.
std::optional<std::int64_t> JsonTree::Value::Integer() const {
  if (kind() != Kind::Number) return std::nullopt;
  const Node& node = tree_->nodes_[index_];
  std::string_view digits = tree_->text_.substr(node.begin, node.extent());
  const bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Gathered as a negative number, which reaches one further than a positive.
  std::int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a further
    // 8 still fits and gives INT64_MIN; for a 9 the limit becomes -922337203685477579 and the
    // number is refused.
    if (value < (INT64_MIN + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Without escapes the view points into the parsed text and `scratch` is untouched; otherwise it
// points into `scratch` and lasts only until that is changed.
std::string_view JsonTree::Value::Text(std::string& scratch) const {
  if (kind() != Kind::String) return {};
  const Node& node = tree_->nodes_[index_];
  if (!node.escaped()) return tree_->text_.substr(node.begin, node.extent());
  scratch.clear();
  AppendTo(scratch);
  return scratch;
}

// Counts bytes as written, so \n counts as two; the decoded text is never longer than this.
std::size_t JsonTree::Value::RawLength() const { return kind() == Kind::String ? tree_->nodes_[index_].extent() : 0; }

// Adds to what `out` already holds. It reads past each backslash unchecked because ParseString
// accepted only complete, known escapes.
void JsonTree::Value::AppendTo(std::string& out) const {
  if (kind() != Kind::String) return;
  const Node& node = tree_->nodes_[index_];
  const std::string_view raw = tree_->text_.substr(node.begin, node.extent());
  if (!node.escaped()) {
    out += raw;
    return;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const int unit = Hex4(raw, i + 1);
        // Leaves i on the last hex digit; the loop's own step moves past it.
        i += 4;
        char32_t c = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit < 0xDC00) {
          const int next = i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u' ? Hex4(raw, i + 3) : -1;
          if (next >= 0xDC00 && next < 0xE000) {
            // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00);
            i += 6;
          } else {
            // The escape after an unpaired high half is not consumed, so it is decoded in its own
            // right.
            c = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit < 0xE000) {
          // A Windows name may hold a lone surrogate, which fbsweep writes
          // as an escape so the text names exactly what the machine holds;
          // the page shows it as the replacement character.
          c = 0xFFFD;
        }
        AppendUtf8(out, c);
        break;
      }
      default: out += e;  // '"', '\\' or '/'
    }
  }
}

bool JsonTree::Value::Is(std::string_view text) const {
  if (kind() != Kind::String) return false;
  const Node& node = tree_->nodes_[index_];
  // Most texts are told apart by their length alone.
  if (!node.escaped()) {
    return node.extent() == text.size() && std::memcmp(tree_->text_.data() + node.begin, text.data(), text.size()) == 0;
  }
  // An escape takes at most six bytes for each byte it stands for, so a
  // longer text cannot be `text`: a hostile name of megabytes of escapes is
  // passed over by its length, and only one that may match is decoded, at
  // a cost bounded by `text`'s length.
  if (node.extent() > text.size() * 6) return false;
  std::string scratch;
  return Text(scratch) == text;
}

// Looks through all members instead of stopping at the first match, so the last one wins: "a" in
// {"a":1,"a":2} gives 2. The first name found repeated stays in repeated_ until the next Parse;
// only names asked for are noticed.
JsonTree::Value JsonTree::Value::Member(std::string_view name) const {
  if (kind() != Kind::Object) return {};
  Value found;
  const std::uint32_t end = tree_->Next(index_);
  // A key is one node with its value right after it, so stepping from the value skips whatever is
  // nested inside.
  for (std::uint32_t key = index_ + 1; key < end; key = tree_->Next(key + 1)) {
    if (!Value(tree_, key).Is(name)) continue;
    if (found && tree_->repeated_.empty()) tree_->repeated_ = name;
    found = Value(tree_, key + 1);
  }
  return found;
}

JsonTree::Value::Iterator& JsonTree::Value::Iterator::operator++() {
  // In an object the index stands on a key, so one is added to step from its value.
  index_ = tree_->Next(index_ + (object_ ? 1 : 0));
  return *this;
}

JsonTree::Value::Iterator JsonTree::Value::begin() const {
  // A value that is no container gives begin equal to end, so a loop over it runs zero times.
  if (kind() != Kind::Array && kind() != Kind::Object) return end();
  return Iterator(tree_, index_ + 1, kind() == Kind::Object);
}

JsonTree::Value::Iterator JsonTree::Value::end() const {
  if (kind() != Kind::Array && kind() != Kind::Object) return Iterator(tree_, index_, false);
  return Iterator(tree_, tree_->Next(index_), kind() == Kind::Object);
}

}  // namespace fleet
