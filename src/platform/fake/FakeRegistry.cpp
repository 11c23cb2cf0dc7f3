#include <algorithm>

#include "platform/fake/FakeWindows.h"

namespace platform::fake {
namespace {

// Registry paths separate their parts with "\" only: "/" is an ordinary
// character in a key name.
std::vector<std::u16string> SplitKeyPath(const std::u16string& path) { return SplitPath(path, u"\\"); }

std::u16string Join(const std::vector<std::u16string>& parts, size_t count) {
  std::u16string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += u'\\';
    out += FoldUpper(parts[i]);
  }
  return out;
}

using KeyMap = std::map<std::pair<std::uint32_t, std::u16string>, FakeRegistry::Key>;

class FakeKey final : public RegistryKey {
 public:
  FakeKey(const KeyMap& keys, KeyMap::const_iterator at, int& openKeys) : keys_(keys), at_(at), openKeys_(openKeys) {
    ++openKeys_;
  }
  ~FakeKey() override { --openKeys_; }
  std::optional<RegistryValue> Query(const std::u16string& valueName) override {
    const auto& key = at_->second;
    auto it = key.values.find(FoldUpper(valueName));
    if (it == key.values.end()) return std::nullopt;
    return it->second;
  }
  // In upper-case order, as Windows lists them.
  std::vector<std::u16string> SubKeyNames() override {
    const auto& [root, path] = at_->first;
    const std::u16string prefix = path.empty() ? path : path + u"\\";
    std::vector<std::u16string> names;
    for (auto it = keys_.lower_bound({root, prefix}); it != keys_.end() && it->first.first == root; ++it) {
      const std::u16string& other = it->first.second;
      if (other.compare(0, prefix.size(), prefix) != 0) break;
      if (other.size() > prefix.size() && other.find(u'\\', prefix.size()) == std::u16string::npos) {
        names.push_back(it->second.name);
      }
    }
    return names;
  }
  std::vector<std::u16string> ValueNames() override {
    std::vector<std::u16string> names;
    for (const auto& [upper, spelled] : at_->second.valueNames) names.push_back(spelled);
    return names;
  }

 private:
  const KeyMap& keys_;
  KeyMap::const_iterator at_;
  int& openKeys_;
};

}  // namespace

std::unique_ptr<RegistryKey> FakeRegistry::OpenKey(std::uint32_t root, const std::u16string& subKey,
                                                   std::uint32_t access, std::uint32_t* error) {
  constexpr std::uint32_t kFileNotFound = 2, kAccessDenied = 5;
  auto fail = [error](std::uint32_t code) -> std::unique_ptr<RegistryKey> {
    if (error) *error = code;
    return nullptr;
  };
  access |= kKeyWow64_64Key;
  opens.push_back(OpenRequest{root, subKey, access});
  // Windows refuses a path that starts with a separator.
  if (!subKey.empty() && subKey.front() == u'\\') return fail(kFileNotFound);
  auto parts = SplitKeyPath(subKey);
  auto at = keys_.find({root, Join(parts, parts.size())});
  if (at == keys_.end()) {
    if (!parts.empty()) return fail(kFileNotFound);
    at = keys_.emplace(std::make_pair(root, std::u16string()), Key{}).first;  // the root itself
  }
  const auto& refused = at->second.refusedAccess;
  if (std::find(refused.begin(), refused.end(), access) != refused.end()) return fail(kAccessDenied);
  return std::make_unique<FakeKey>(keys_, at, openKeys);
}

FakeRegistry::Key& FakeRegistry::AddKey(std::uint32_t root, const std::u16string& path, View view) {
  auto parts = SplitKeyPath(path);
  if (view == View::Bits32 && root == kHkeyLocalMachine && !parts.empty() && FoldUpper(parts[0]) == u"SOFTWARE") {
    parts.insert(parts.begin() + 1, u"Wow6432Node");
  }
  Key* key = nullptr;
  for (size_t n = 0; n <= parts.size(); ++n) {
    key = &keys_[{root, Join(parts, n)}];
    if (n > 0 && key->name.empty()) key->name = parts[n - 1];
  }
  return *key;
}

void FakeRegistry::SetValue(std::uint32_t root, const std::u16string& path, const std::u16string& name,
                            std::uint32_t type, std::vector<std::uint8_t> data, View view) {
  Key& key = AddKey(root, path, view);
  key.values[FoldUpper(name)] = RegistryValue{type, std::move(data)};
  key.valueNames.emplace(FoldUpper(name), name);
}

namespace {

std::vector<std::uint8_t> Utf16WithNul(const std::u16string& text) {
  std::vector<std::uint8_t> data;
  for (char16_t c : text + u'\0') {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return data;
}

}  // namespace

void FakeRegistry::SetString(std::uint32_t root, const std::u16string& path, const std::u16string& name,
                             const std::u16string& text, View view) {
  SetValue(root, path, name, kRegSz, Utf16WithNul(text), view);
}

void FakeRegistry::SetExpandString(std::uint32_t root, const std::u16string& path, const std::u16string& name,
                                   const std::u16string& text, View view) {
  SetValue(root, path, name, kRegExpandSz, Utf16WithNul(text), view);
}

void FakeRegistry::SetDword(std::uint32_t root, const std::u16string& path, const std::u16string& name,
                            std::uint32_t value, View view) {
  std::vector<std::uint8_t> data;
  for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
  SetValue(root, path, name, kRegDword, std::move(data), view);
}

}  // namespace platform::fake
