// The summary on Windows: reports are read with their owners, and the page,
// the table and the history are put in place by the same code that puts the
// tool's own report on a share.
#include <cstdio>

#include "fleet/ShareAccess.h"
#include "platform/TextEncoding.h"
#include "platform/win32/SharedFileReadWin32.h"
#include "platform/win32/Win32Backend.h"
#include "support/WholeFileWrite.h"

namespace fleet {

namespace {

std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

// " (marca 0xA000000C)": which kind of link it is, as Windows tags it.
std::string ReparseTag(std::uint32_t tag) {
  if (tag == 0) return {};
  char text[24];
  std::snprintf(text, sizeof text, " (marca 0x%08X)", static_cast<unsigned>(tag));
  return text;
}

class WindowsShare final : public ShareAccess {
 public:
  // The safe-write code compares paths as Windows does, through the
  // platform's locale: the areas it reaches are installed for the run.
  WindowsShare() : installed_(Areas()) {}

  void Read(const std::filesystem::path& path, std::uintmax_t limit, ReportFile& file) override {
    platform::win32::SharedFileRead read = platform::win32::ReadSharedFile(path.u16string(), limit);
    if (read.owner) file.owner = Utf8(*read.owner);
    if (read.bytes) {
      file.bytes = std::move(read.bytes);
    } else if (read.link) {
      file.error = "\xC3\xA9 um link" + ReparseTag(read.reparseTag);
    } else if (read.notAFile) {
      file.error = "n\xC3\xA3o \xC3\xA9 um arquivo comum";
    } else if (read.tooLarge) {
      file.error = "grande demais para ser um relat\xC3\xB3rio (" + std::to_string(read.size) + " bytes)";
    } else {
      file.error =
          "n\xC3\xA3o p\xC3\xB4"
          "de ser lido (erro " +
          std::to_string(read.error) + ")";
    }
  }

  bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, std::string& error) override {
    support::SafeOpenFailure failure;
    const auto full = files_.FullPathName(path.u16string());
    if (!full) {
      error = "caminho inv\xC3\xA1lido";
      return false;
    }
    if (support::WriteFileWhole(files_, environment_, *full, bytes, failure)) return true;
    error = !failure.refusal.empty() ? Utf8(failure.refusal) : "erro " + std::to_string(failure.error);
    return false;
  }

  void Say(bool error, const std::string& line) override {
    // Through the console's wide API where there is one, so that accents
    // show as they are in any console code page; UTF-8 when redirected.
    (void)console_.Write(error ? platform::Stream::Error : platform::Stream::Output,
                         platform::FromUtf8(line) + u"\r\n");
  }

 private:
  platform::win32::Win32FileSystem files_;
  platform::win32::Win32Clock clock_;
  platform::win32::Win32Environment environment_;  // the temporary file's random name
  platform::win32::Win32Console console_;
  platform::win32::Win32Locale locale_;
  platform::ScopedPlatform installed_;

  platform::Platform Areas() {
    platform::Platform areas = platform::Current();
    areas.files = &files_;
    areas.clock = &clock_;
    areas.environment = &environment_;
    areas.console = &console_;
    areas.locale = &locale_;
    return areas;
  }
};

}  // namespace

std::unique_ptr<ShareAccess> SystemShare() { return std::make_unique<WindowsShare>(); }

}  // namespace fleet
