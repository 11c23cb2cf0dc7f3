#pragma once
// A scratch folder on the real file system for the Windows tests, removed
// with everything in it when the test ends.
#include <cstdint>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::u16string& Root() const { return root_; }  // ends with "\"
  void MakeDir(const std::u16string& relative, std::uint32_t attributes = 0);
  void MakeFile(const std::u16string& relative, std::uint64_t size, std::uint64_t lastWriteUtc,
                std::uint32_t attributes = 0);

 private:
  std::u16string root_;
};
