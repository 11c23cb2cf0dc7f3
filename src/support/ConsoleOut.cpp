#include "support/ConsoleOut.h"

#include "platform/Platform.h"

namespace support {

void WriteLine(const std::u16string& text) {
  if (!platform::Out().Write(platform::Stream::Output, text + u"\r\n")) {
    throw EOutputError("Falha ao escrever na sa\xC3\xAD" "da padr\xC3\xA3o (standard output write failed)");
  }
}

void WriteErrorLine(const std::u16string& text) {
  (void)platform::Out().Write(platform::Stream::Error, text + u"\r\n");
}

}  // namespace support
