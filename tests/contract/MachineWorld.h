#pragma once
// A machine on some backend (the fake or real Windows) for the shared
// registry and locator expectations: registry values written the way an
// installer or an administrator writes them, a scratch folder and
// environment variables. Building a world installs its backend as the
// current platform; whatever it wrote is gone when it ends.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

// A value to store: its type and bytes. `raw` data is stored exactly as
// given, as a careless program might store it; reg.exe could not write it.
struct RegData {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
  bool raw = false;
};

inline RegData Utf16Data(std::uint32_t type, const std::u16string& text) {
  RegData d{type, {}, false};
  for (char16_t c : text + u'\0') {
    d.bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    d.bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return d;
}
// The upper case of a plain ASCII path such as a scratch root, worked out
// here rather than by the backend under test.
inline std::u16string AsciiUpper(std::u16string text) {
  for (auto& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

inline RegData Sz(const std::u16string& text) { return Utf16Data(platform::kRegSz, text); }
inline RegData ExpandSz(const std::u16string& text) { return Utf16Data(platform::kRegExpandSz, text); }
inline RegData Dword(std::uint32_t v) {
  return RegData{platform::kRegDword,
                 {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 24)},
                 false};
}
inline RegData Binary(std::vector<std::uint8_t> bytes) {
  return RegData{platform::kRegBinary, std::move(bytes), false};
}
inline RegData Raw(std::uint32_t type, std::vector<std::uint8_t> bytes) {
  return RegData{type, std::move(bytes), true};
}

class MachineWorld {
 public:
  // The registry view a value is written in, as reg.exe's /reg:64 and
  // /reg:32 choose it on 64-bit Windows.
  enum class View { Bits64, Bits32 };

  virtual ~MachineWorld() = default;
  // `key` is a full path that begins with HKLM\ or HKCU\.
  virtual void AddValue(const std::u16string& key, const std::u16string& name, const RegData& data,
                        View view = View::Bits64) = 0;
  // A key path (below any root) that belongs to this world alone.
  virtual std::u16string TestKey() = 0;

  virtual std::u16string Root() = 0;  // the scratch folder, ending with "\"
  // Parent folders are made as needed.
  virtual void MakeDir(const std::u16string& relative) = 0;
  virtual void MakeFile(const std::u16string& relative) = 0;
  // Nothing unsets the variable.
  virtual void SetEnv(const std::u16string& name, const std::optional<std::u16string>& value) = 0;
};

std::unique_ptr<MachineWorld> MakeMachineWorld();
