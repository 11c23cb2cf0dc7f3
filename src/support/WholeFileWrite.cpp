#include "support/WholeFileWrite.h"

#include <optional>

namespace support {

namespace {

constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorFileExists = 80;
// Names tried before giving up. A name taken already was put there by
// someone who guessed it, which 128 random bits make hopeless; giving up
// after a few leaves the report unwritten rather than the choice to them.
constexpr int kNamesTried = 3;

// "<name>.<32 hex digits>.tmp"; nothing when the system gave no random bytes.
std::optional<std::u16string> TemporaryName(platform::Environment& random, const std::u16string& name) {
  unsigned char bytes[16];
  if (!random.RandomBytes(bytes, sizeof bytes)) return std::nullopt;
  std::u16string hex;
  for (unsigned char b : bytes) {
    hex += u"0123456789abcdef"[b >> 4];
    hex += u"0123456789abcdef"[b & 15];
  }
  // Beside the target, so the move is a rename in one folder, which a
  // reader sees whole or not at all. Collectors skip it by its ending.
  return name + u"." + hex + u".tmp";
}

}  // namespace

bool WriteFileWhole(platform::FileSystem& files, platform::Environment& random, const std::u16string& path,
                    const std::string& bytes, SafeOpenFailure& failure) {
  failure = {};
  auto target = SplitTarget(files, path);
  if (!target) {
    failure.error = 123;  // ERROR_INVALID_NAME
    return false;
  }
  auto folder = OpenFolderSafely(files, *target, true, failure);
  // What the move would replace is judged like any file we write.
  if (!folder || !MayReplace(*folder, *target, failure)) return false;

  std::unique_ptr<platform::WritableFile> file;
  for (int attempt = 0; attempt < kNamesTried && !file; ++attempt) {
    TargetPath temporary = *target;
    const std::optional<std::u16string> name = TemporaryName(random, target->name);
    if (!name) {
      failure.error = 31;  // ERROR_GEN_FAILURE: no random name, no temporary file
      return false;
    }
    temporary.name = *name;
    // Never a file that is already there, whoever made it.
    file = OpenFileIn(*folder, temporary, platform::FileOpening::NewOnly, platform::WriteMode::Replace, failure);
    if (!file && failure.error != kErrorAlreadyExists && failure.error != kErrorFileExists) return false;
  }
  if (!file) return false;
  // The file moved into place is the very one written: renamed through its
  // own handle in the folder that was checked, never looked up by name.
  std::uint32_t ignored = 0;
  if (!file->Write(bytes, failure.error) || !file->MoveOver(target->name, failure.error)) {
    const std::uint32_t error = failure.error;
    file->Discard(ignored);
    failure.error = error;
    return false;
  }
  return true;
}

}  // namespace support
