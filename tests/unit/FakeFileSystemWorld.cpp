#include "../contract/FileSystemWorld.h"
#include "platform/fake/FakeWindows.h"

namespace {

class FakeWorld final : public FileSystemWorld {
 public:
  FakeWorld() { os_.files.AddDirectory(u"C:\\scratch"); }
  std::u16string Root() override { return u"C:\\scratch\\"; }
  void MakeDir(const std::u16string& relative, std::uint32_t attributes) override {
    os_.files.AddDirectory(Root() + relative, attributes);
  }
  void MakeFile(const std::u16string& relative, std::uint64_t size, std::uint64_t lastWriteUtc,
                std::uint32_t attributes) override {
    os_.files.AddFile(Root() + relative, size, lastWriteUtc, attributes);
  }
  void Hold(const std::u16string& relative) override { os_.files.Find(Root() + relative)->locked = true; }
  void Release(const std::u16string& relative) override { os_.files.Find(Root() + relative)->locked = false; }
  bool RefuseListing(const std::u16string& relative) override {
    os_.files.Find(Root() + relative)->refusesListing = true;
    return true;
  }

 private:
  platform::fake::FakeWindows os_;
};

}  // namespace

std::unique_ptr<FileSystemWorld> MakeFileSystemWorld() { return std::make_unique<FakeWorld>(); }
