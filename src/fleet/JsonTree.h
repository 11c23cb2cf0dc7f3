#pragma once
// A JSON text (RFC 8259) checked whole and laid out as a flat list of its
// values, each a view into the text. Reading a report this way builds no
// tree of objects and allocates nothing once the list has room: the summary
// reads a hundred thousand reports through one tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

class JsonTree {
 public:
  enum class Kind : std::uint8_t { None, Null, False, True, Number, String, Array, Object };

  // One value of the tree, or none (a member that is absent).
  class Value {
   public:
    Value() = default;
    Kind kind() const { return tree_ == nullptr ? Kind::None : tree_->nodes_[index_].kind(); }
    explicit operator bool() const { return tree_ != nullptr; }
    bool IsObject() const { return kind() == Kind::Object; }
    bool IsArray() const { return kind() == Kind::Array; }
    bool IsString() const { return kind() == Kind::String; }
    bool IsBool() const { return kind() == Kind::True || kind() == Kind::False; }
    bool IsTrue() const { return kind() == Kind::True; }
    // An integer written without fraction or exponent that fits 64 bits.
    std::optional<std::int64_t> Integer() const;
    // A string's text, its escapes undone. Where it has none the text
    // itself is returned; otherwise it is decoded into `scratch`.
    std::string_view Text(std::string& scratch) const;
    // Appends a string's text, its escapes undone, to `out`; nothing for
    // any other value.
    void AppendTo(std::string& out) const;
    // How many bytes a string takes in the text: its decoded text is no
    // longer.
    std::size_t RawLength() const;
    // Whether a string's text is `text`.
    bool Is(std::string_view text) const;
    // An object's member of that name, or none. Where the name repeats,
    // readers disagree on which value counts: the last is returned and the
    // name is kept for RepeatedMember(), so that the caller can refuse the
    // text rather than take either value.
    Value Member(std::string_view name) const;

    // An array's items, or an object's values, in order.
    class Iterator {
     public:
      Value operator*() const { return Value(tree_, index_ + (object_ ? 1 : 0)); }
      Iterator& operator++();
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      friend class Value;
      Iterator(const JsonTree* tree, std::uint32_t index, bool object) : tree_(tree), index_(index), object_(object) {}
      const JsonTree* tree_;
      std::uint32_t index_;
      bool object_;
    };
    Iterator begin() const;
    Iterator end() const;

   private:
    friend class JsonTree;
    Value(const JsonTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    const JsonTree* tree_ = nullptr;
    std::uint32_t index_ = 0;
  };

  // Checks `text`, which must outlive every use of the tree, and lays it
  // out. Returns why it is refused, or nothing: text that is not JSON (with
  // the byte, counted from 1, where reading stopped), nesting deeper than
  // `deepest` or more than `most` values. Nothing is kept of a refused text.
  std::string Parse(std::string_view text, int deepest, std::size_t most);
  Value Root() const { return nodes_.empty() ? Value() : Value(this, 0); }
  // The first name that Member() found more than once in one object since
  // the text was parsed; empty where none.
  const std::string& RepeatedMember() const { return repeated_; }

 private:
  // Eight bytes: a hostile text's list of values costs little before the
  // value bound refuses it.
  class Node {
   public:
    Node(std::uint32_t begin, std::uint32_t extent, Kind kind, bool escaped)
        : begin(begin),
          packed_((extent & kExtentMask) | (static_cast<std::uint32_t>(kind) << 28) | (escaped ? 1u << 31 : 0u)) {}
    // Strings and numbers: their length; arrays and objects: the nodes they
    // span, their own included.
    std::uint32_t extent() const { return packed_ & kExtentMask; }
    void SetExtent(std::uint32_t extent) { packed_ = (packed_ & ~kExtentMask) | (extent & kExtentMask); }
    Kind kind() const { return static_cast<Kind>((packed_ >> 28) & 7u); }
    bool escaped() const { return (packed_ >> 31) != 0; }  // a string with at least one escape

    std::uint32_t begin;  // strings: after the opening quote; numbers: the first character

   private:
    std::uint32_t packed_;
  };
  // Texts and lists of values are kept below this, so an extent fits.
  static constexpr std::uint32_t kExtentMask = (1u << 28) - 1;
  class Parser;
  std::uint32_t Next(std::uint32_t index) const {
    const Node& node = nodes_[index];
    return index + (node.kind() == Kind::Array || node.kind() == Kind::Object ? node.extent() : 1);
  }

  std::string_view text_;
  std::vector<Node> nodes_;
  mutable std::string repeated_;
};

// `c` as UTF-8, after what `out` holds.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace fleet
