#pragma once
// The ordered string list shared across the program: each item may carry an
// attached object or integer, which the list never owns. Lookups are
// case-insensitive as NTFS compares names (support::UpperCase, the same on
// every machine; only Sort follows the user's locale) and constant-time
// through an index kept beside the items. The index is built on the first
// lookup, so a list that is only filled, sorted and read (a listing of
// 100,000 files) holds nothing beyond its items. Not for use from several
// threads at once, lookups included.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::u16string& operator[](int index) const { return items_.at(static_cast<size_t>(index)).text; }

  int Add(const std::u16string& text) { return AddObject(text, 0); }
  int AddObject(const std::u16string& text, std::uintptr_t object);
  void InsertFront(const std::u16string& text);
  void Delete(int index);
  void Clear();

  std::uintptr_t Objects(int index) const { return items_.at(static_cast<size_t>(index)).object; }
  void SetObject(int index, std::uintptr_t object) { items_.at(static_cast<size_t>(index)).object = object; }
  template <typename T>
  T* ObjectAs(int index) const {
    return reinterpret_cast<T*>(Objects(index));
  }

  // Position of the first item equal to `text` without regard to case, or -1.
  int IndexOf(const std::u16string& text) const;
  bool Contains(const std::u16string& text) const;

  // Ascending, case-insensitive and locale-aware; equal items keep their order.
  void Sort();

  // One line per item, CR LF after each, in the system's ANSI code page with
  // no byte-order mark; an existing file is overwritten. Throws EOSError.
  void SaveToFile(const std::u16string& fileName) const;

 private:
  struct Item {
    std::u16string text;
    std::uintptr_t object = 0;
  };
  static std::u16string Fold(const std::u16string& text);
  void Remember(const std::u16string& text);
  void Forget(const std::u16string& text);
  void BuildIndex() const;

  std::vector<Item> items_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::u16string, int> index_;  // folded text -> how many items have it
};
