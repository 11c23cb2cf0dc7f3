#include <windows.h>

#include <map>

#include "../contract/FileSystemWorld.h"
#include "ScratchFolder.h"
#include "platform/win32/Handles.h"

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
  void Hold(const std::u16string& relative) override {
    std::u16string path = Root() + relative;
    held_[relative] = CreateFileW(platform::win32::W(path), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  void Release(const std::u16string& relative) override {
    auto it = held_.find(relative);
    if (it == held_.end()) return;
    CloseHandle(it->second);
    held_.erase(it);
  }
  ~Win32World() override {
    for (auto& [name, handle] : held_) CloseHandle(handle);
  }

 private:
  ScratchFolder folder_;  // removed only after the destructor has closed the handles
  std::map<std::u16string, HANDLE> held_;
};

}  // namespace

std::unique_ptr<FileSystemWorld> MakeFileSystemWorld() { return std::make_unique<Win32World>(); }
