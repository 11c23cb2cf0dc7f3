#include "support/StringList.h"

#include <algorithm>

#include "platform/Platform.h"
#include "support/OsError.h"
#include "support/SafeFile.h"
#include "support/Strings.h"
#include "platform/TextEncoding.h"

std::u16string TStringList::Fold(const std::u16string& text) { return support::UpperCase(text); }

void TStringList::Remember(const std::u16string& text) {
  if (indexed_) ++index_[Fold(text)];
}

void TStringList::Forget(const std::u16string& text) {
  if (!indexed_) return;
  auto it = index_.find(Fold(text));
  if (it != index_.end() && --it->second == 0) index_.erase(it);
}

void TStringList::BuildIndex() const {
  if (indexed_) return;
  for (const auto& item : items_) ++index_[Fold(item.text)];
  indexed_ = true;
}

int TStringList::AddObject(const std::u16string& text, std::uintptr_t object) {
  Remember(text);
  items_.push_back(Item{text, object});
  return Count() - 1;
}

void TStringList::InsertFront(const std::u16string& text) {
  Remember(text);
  items_.insert(items_.begin(), Item{text, 0});
}

void TStringList::Delete(int index) {
  Forget(items_.at(static_cast<size_t>(index)).text);
  items_.erase(items_.begin() + index);
}

void TStringList::Clear() {
  items_.clear();
  index_.clear();
  indexed_ = false;
}

bool TStringList::Contains(const std::u16string& text) const {
  BuildIndex();
  return index_.count(Fold(text)) != 0;
}

int TStringList::IndexOf(const std::u16string& text) const {
  BuildIndex();
  auto key = Fold(text);
  if (index_.count(key) == 0) return -1;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (Fold(items_[i].text) == key) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::SaveToFile(const std::u16string& fileName) const {
  auto& locale = platform::Loc();
  std::string bytes;
  for (const auto& item : items_) bytes += locale.ToAnsi(item.text) + "\r\n";
  // Written as every file of the tool is: never through a link.
  support::SafeOpenFailure failure;
  auto file = support::OpenFileSafely(platform::Files(), fileName, platform::WriteMode::Replace, false, failure);
  std::uint32_t error = failure.error;
  if (!file) {
    const std::string why = failure.refusal.empty() ? std::string() : ": " + platform::ToUtf8(failure.refusal);
    throw EOSError("Cannot write " + platform::ToUtf8(fileName) + why, error);
  }
  if (!file->Write(bytes, error)) throw EOSError("Cannot write " + platform::ToUtf8(fileName), error);
}

void TStringList::Sort() {
  auto& locale = platform::Loc();
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Item& a, const Item& b) { return locale.CompareText(a.text, b.text) < 0; });
}
