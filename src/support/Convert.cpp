#include "support/Convert.h"

#include "platform/TextEncoding.h"

std::int32_t StrToInt(const std::u16string& Text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < Text.size() && (Text[pos] == u'-' || Text[pos] == u'+')) negative = Text[pos++] == u'-';
  if (pos == Text.size()) throw EConvertError("\"" + platform::ToUtf8(Text) + "\" is not a decimal number");
  std::int64_t value = 0;
  for (; pos < Text.size(); ++pos) {
    char16_t c = Text[pos];
    if (c < u'0' || c > u'9') throw EConvertError("\"" + platform::ToUtf8(Text) + "\" is not a decimal number");
    value = value * 10 + (c - u'0');
    if (value > 2147483648LL) throw EConvertError("\"" + platform::ToUtf8(Text) + "\" is out of range");
  }
  if (negative) value = -value;
  if (value > 2147483647LL) throw EConvertError("\"" + platform::ToUtf8(Text) + "\" is out of range");
  return static_cast<std::int32_t>(value);
}
