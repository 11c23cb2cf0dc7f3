#include "../contract/FileSystemWorld.h"
#include "ScratchFolder.h"

namespace {

// The real backend is installed for the whole run (see main); a world is
// just a scratch folder on the real disk.
class Win32World final : public FileSystemWorld {
 public:
  std::u16string Root() override { return folder_.Root(); }
  void MakeDir(const std::u16string& relative, std::uint32_t attributes) override {
    folder_.MakeDir(relative, attributes);
  }
  void MakeFile(const std::u16string& relative, std::uint64_t size, std::uint64_t lastWriteUtc,
                std::uint32_t attributes) override {
    folder_.MakeFile(relative, size, lastWriteUtc, attributes);
  }

 private:
  ScratchFolder folder_;
};

}  // namespace

std::unique_ptr<FileSystemWorld> MakeFileSystemWorld() { return std::make_unique<Win32World>(); }
