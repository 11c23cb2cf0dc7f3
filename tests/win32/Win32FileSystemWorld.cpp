#include <windows.h>
#include <sddl.h>

#include <map>
#include <vector>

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
    held_[relative] = CreateFileW(platform::win32::W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  }
  void Release(const std::u16string& relative) override {
    auto it = held_.find(relative);
    if (it == held_.end()) return;
    CloseHandle(it->second);
    held_.erase(it);
  }
  // A rule that refuses everyone the right to list the folder, ahead of
  // one that grants everything else. Wine accepts such rules and keeps
  // none, so there the listing still works and the answer is false.
  bool RefuseListing(const std::u16string& relative) override {
    const std::u16string path = Root() + relative;
    if (!SetRules(path, L"D:P(D;;0x1;;;WD)(A;OICI;FA;;;WD)")) return false;
    refused_.push_back(path);
    WIN32_FIND_DATAW d;
    HANDLE search = FindFirstFileW(platform::win32::W(path + u"\\*"), &d);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  ~Win32World() override {
    for (auto& [name, handle] : held_) CloseHandle(handle);
    // Listable again, so the scratch folder can be removed.
    for (const auto& path : refused_) SetRules(path, L"D:(A;OICI;FA;;;WD)");
  }

 private:
  static bool SetRules(const std::u16string& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR rules = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &rules, nullptr)) return false;
    const BOOL set = SetFileSecurityW(platform::win32::W(path), DACL_SECURITY_INFORMATION, rules);
    LocalFree(rules);
    return set != FALSE;
  }

  std::vector<std::u16string> refused_;
  ScratchFolder folder_;  // removed only after the destructor has closed the handles
  std::map<std::u16string, HANDLE> held_;
};

}  // namespace

std::unique_ptr<FileSystemWorld> MakeFileSystemWorld() { return std::make_unique<Win32World>(); }
