#include "support/RegistryReader.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>

#include "platform/Platform.h"
#include "support/DateTime.h"
#include "support/Strings.h"

namespace {

using platform::RegistryValue;
using support::Digits;

enum class Row { Integer, String, Boolean, Date, DateTime, Currency, Float };

struct TypeRow {
  const char16_t* name;
  Row row;
};

constexpr std::array<TypeRow, 8> kTypeRows = {{
    {u"DWORD", Row::Integer},
    {u"INTEGER", Row::Integer},
    {u"STRING", Row::String},
    {u"BOOLEAN", Row::Boolean},
    {u"DATE", Row::Date},
    {u"DATE_TIME", Row::DateTime},
    {u"CURRENCY", Row::Currency},
    {u"FLOAT", Row::Float},
}};

struct RootRow {
  const char16_t* name;
  std::uint32_t key;
};

constexpr std::array<RootRow, 6> kRootRows = {{
    {u"HKEY_CLASSES_ROOT", platform::kHkeyClassesRoot},
    {u"HKEY_CURRENT_USER", platform::kHkeyCurrentUser},
    {u"HKEY_LOCAL_MACHINE", platform::kHkeyLocalMachine},
    {u"HKEY_USERS", platform::kHkeyUsers},
    {u"HKEY_CURRENT_CONFIG", platform::kHkeyCurrentConfig},
    {u"HKEY_DYN_DATA", platform::kHkeyDynData},
}};

// Tried in this order: some keys refuse the full read right but still let a
// caller query their values.
constexpr std::array<std::uint32_t, 3> kAccessMasks = {
    platform::kKeyRead,
    platform::kStandardRightsRead | platform::kKeyQueryValue | platform::kKeyEnumerateSubKeys,
    platform::kKeyQueryValue,
};

std::uint64_t LittleEndian(const std::vector<std::uint8_t>& data) {
  std::uint64_t v = 0;
  for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
  return v;
}

std::optional<std::uint32_t> DwordOf(const RegistryValue& value) {
  if (value.type != platform::kRegDword || value.data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(LittleEndian(value.data));
}

std::optional<std::uint64_t> EightBytesOf(const RegistryValue& value) {
  if (value.type != platform::kRegBinary || value.data.size() != 8) return std::nullopt;
  return LittleEndian(value.data);
}

// The stored text up to its first NUL. Whoever wrote the value may have left
// out the NUL or stored an odd number of bytes; a dangling byte is dropped.
std::optional<std::u16string> StringOf(const RegistryValue& value) {
  if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz) return std::nullopt;
  std::u16string text;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

// Ten-thousandths as a plain decimal number: no group separators, no
// trailing zeros after the separator.
std::u16string CurrencyText(std::int64_t amount) {
  const bool negative = amount < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  std::u16string text = Digits(static_cast<std::int64_t>(magnitude / 10000), 1);
  if (magnitude % 10000 != 0) {
    std::u16string fraction = Digits(static_cast<std::int64_t>(magnitude % 10000), 4);
    while (fraction.back() == u'0') fraction.pop_back();
    text += platform::Loc().Settings().decimalSeparator + fraction;
  }
  if (negative) text.insert(text.begin(), u'-');
  return text;
}

// General format with 15 significant digits: plain digits while the number
// has at most 15 digits before the separator and is at least 0.0001, else
// scientific as 1,5E-7 or 1E20.
std::u16string FloatText(double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  if (value == 0) return u"0";
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14).ptr;
  const std::string text(buffer, end);  // d.dddddddddddddde[+-]x
  const auto e = text.find('e');
  std::u16string digits(1, static_cast<char16_t>(text[0]));
  for (size_t i = 2; i < e; ++i) digits.push_back(static_cast<char16_t>(text[i]));
  while (digits.size() > 1 && digits.back() == u'0') digits.pop_back();
  const int exponent = std::atoi(text.c_str() + e + 1);
  const auto& separator = platform::Loc().Settings().decimalSeparator;

  std::u16string out;
  if (exponent >= 15 || exponent < -4) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += separator + digits.substr(1);
    out += u'E';
    out += Digits(exponent, 1);
  } else if (exponent >= 0) {
    const auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() < whole) digits.append(whole - digits.size(), u'0');
    out = digits.substr(0, whole);
    if (digits.size() > whole) out += separator + digits.substr(whole);
  } else {
    out = u"0" + separator + std::u16string(static_cast<size_t>(-exponent - 1), u'0') + digits;
  }
  if (value < 0) out.insert(out.begin(), u'-');
  return out;
}

// Nothing for a number that is no date between the years 1 and 9999.
std::optional<std::u16string> DateText(double value, bool withTime) {
  if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return std::nullopt;
  const auto t = support::DecodeDateTime(value);
  if (t.year < 1 || t.year > 9999) return std::nullopt;
  std::u16string text = support::ShortDateText(value);
  if (withTime) text += u" " + support::LongTimeText(value);
  return text;
}

std::optional<std::u16string> Convert(Row row, const RegistryValue& value) {
  switch (row) {
    case Row::Integer:
      if (auto v = DwordOf(value)) return Digits(static_cast<std::int32_t>(*v), 1);
      return std::nullopt;
    case Row::String: return StringOf(value);
    case Row::Boolean:
      if (auto v = DwordOf(value)) return BoolToText(*v != 0, 1);
      return std::nullopt;
    case Row::Date:
    case Row::DateTime:
      if (auto v = EightBytesOf(value)) return DateText(std::bit_cast<double>(*v), row == Row::DateTime);
      return std::nullopt;
    case Row::Currency:
      if (auto v = EightBytesOf(value)) return CurrencyText(static_cast<std::int64_t>(*v));
      return std::nullopt;
    case Row::Float:
      if (auto v = EightBytesOf(value)) return FloatText(std::bit_cast<double>(*v));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t RootKeyFromName(const std::u16string& RootName) {
  const auto name = ExcludeEnding(u"\\", RootName);
  for (const auto& r : kRootRows) {
    if (name == r.name) return r.key;
  }
  return platform::kHkeyCurrentUser;
}

namespace {

// The key opened with the first access that is granted; null when none is.
std::unique_ptr<platform::RegistryKey> OpenForReading(const std::u16string& RootName, const std::u16string& Key) {
  const auto root = RootKeyFromName(RootName);
  const auto subKey = !Key.empty() && Key.front() == u'\\' ? Key.substr(1) : Key;
  for (auto mask : kAccessMasks) {
    if (auto key = platform::Reg().OpenKey(root, subKey, mask | platform::kKeyWow64_64Key)) return key;
  }
  return nullptr;
}

}  // namespace

std::u16string ReadRegistryValue(const std::u16string& RootName, const std::u16string& Key,
                                 const std::u16string& ValueName, const std::u16string& Default,
                                 const std::u16string& TypeName) {
  try {
    const auto typeName = support::UpperCase(TypeName);
    auto key = OpenForReading(RootName, Key);
    if (!key) return Default;

    std::optional<Row> row;
    for (const auto& r : kTypeRows) {
      if (typeName == r.name) {
        row = r.row;
        break;
      }
    }
    if (!row) return Default;
    auto value = key->Query(ValueName);
    if (!value) return Default;
    return Convert(*row, *value).value_or(Default);
  } catch (const std::exception&) {
    // Whatever goes wrong while reading, the caller gets its default.
    return Default;
  }
}

std::optional<RegistryText> ReadRegistryText(const std::u16string& RootName, const std::u16string& Key,
                                             const std::u16string& ValueName) {
  try {
    auto key = OpenForReading(RootName, Key);
    if (!key) return std::nullopt;
    auto value = key->Query(ValueName);
    if (!value) return std::nullopt;
    auto text = StringOf(*value);
    if (!text) return std::nullopt;
    return RegistryText{*text, value->type == platform::kRegExpandSz};
  } catch (const std::exception&) {
    // As ReadRegistryValue: a value that cannot be read is no text.
    return std::nullopt;
  }
}
