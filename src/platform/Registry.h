#pragma once
// Registry area of the OS seam: read only, and always the 64-bit view, so a
// 32-bit build sees what a 64-bit program sees; the 32-bit programs' keys are
// then reached through their "Wow6432Node" paths.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Predefined root keys, by their Win32 handle values.
inline constexpr std::uint32_t kHkeyClassesRoot = 0x80000000;
inline constexpr std::uint32_t kHkeyCurrentUser = 0x80000001;
inline constexpr std::uint32_t kHkeyLocalMachine = 0x80000002;
inline constexpr std::uint32_t kHkeyUsers = 0x80000003;
inline constexpr std::uint32_t kHkeyCurrentConfig = 0x80000005;
inline constexpr std::uint32_t kHkeyDynData = 0x80000006;

// Access rights as Windows numbers them.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kStandardRightsRead = 0x00020000;
inline constexpr std::uint32_t kKeyRead = 0x00020019;
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;

// Value types as Windows numbers them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// A value's type and its data exactly as stored: a string may lack its
// closing NUL or have an odd byte count.
struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// An open key; destroying it closes it.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The named value ("" is the key's default value); nothing when the key
  // has no such value or it cannot be read.
  virtual std::optional<RegistryValue> Query(const std::u16string& valueName) = 0;
  // RegEnumKeyExW: the names of its subkeys, in the registry's order. Needs
  // the key open with kKeyEnumerateSubKeys; a listing that fails part way
  // gives the names read so far.
  virtual std::vector<std::u16string> SubKeyNames() = 0;
  // RegEnumValueW: the names of its values ("" for the default value), in
  // the registry's order. Needs the key open with kKeyQueryValue.
  virtual std::vector<std::u16string> ValueNames() = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExW below a predefined root, with `access` combined with
  // KEY_WOW64_64KEY. Null when the key is missing or that access is refused;
  // `error`, when given, then receives the code RegOpenKeyExW returned
  // (2 for a missing key) and is left alone on success.
  virtual std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, const std::u16string& subKey, std::uint32_t access,
                                               std::uint32_t* error = nullptr) = 0;
};

}  // namespace platform
