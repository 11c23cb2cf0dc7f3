#pragma once
// Typed, read-only access to single registry values. Keys are read in the
// 64-bit view; every failure gives the caller's default.
#include <cstdint>
#include <optional>
#include <string>

// The value converted to text as TypeName says ("DWORD", "INTEGER", "STRING",
// "BOOLEAN", "DATE", "DATE_TIME", "CURRENCY", "FLOAT", in any letter case),
// or Default when it cannot be read as that type.
std::u16string ReadRegistryValue(const std::u16string& RootName, const std::u16string& Key,
                                 const std::u16string& ValueName, const std::u16string& Default,
                                 const std::u16string& TypeName);
// The predefined root key named "HKEY_LOCAL_MACHINE" and so on (one
// trailing "\" allowed); HKEY_CURRENT_USER for any other name.
std::uint32_t RootKeyFromName(const std::u16string& RootName);

// A text value as it is stored: its text up to the first NUL, and whether
// it is REG_EXPAND_SZ, whose %variables% whoever uses it expands first.
struct RegistryText {
  std::u16string text;
  bool expandable = false;
};
// The value read as ReadRegistryValue reads a "STRING", keeping its type;
// nothing when it is missing, no text or cannot be read.
std::optional<RegistryText> ReadRegistryText(const std::u16string& RootName, const std::u16string& Key,
                                             const std::u16string& ValueName);
