#pragma once
// A scratch folder on some backend (the fake or real Windows) in which the
// shared file-system expectations run. Each test tier links its own maker.
#include <cstdint>
#include <memory>
#include <string>

class FileSystemWorld {
 public:
  virtual ~FileSystemWorld() = default;
  // The scratch folder, ending with "\".
  virtual std::u16string Root() = 0;
  virtual void MakeDir(const std::u16string& relative, std::uint32_t attributes = 0) = 0;
  // lastWriteUtc is a FILETIME value.
  virtual void MakeFile(const std::u16string& relative, std::uint64_t size, std::uint64_t lastWriteUtc,
                        std::uint32_t attributes = 0) = 0;
  // Holds the file open without delete sharing, as a running program holds
  // its own exe, until Release or the end of the world.
  virtual void Hold(const std::u16string& relative) = 0;
  virtual void Release(const std::u16string& relative) = 0;
  // Gives the folder rules that let no one list it, as an administrator or
  // a program's installer can. False where the backend cannot.
  virtual bool RefuseListing(const std::u16string& relative) = 0;
};

// Builds an empty world with its backend installed as the current platform.
std::unique_ptr<FileSystemWorld> MakeFileSystemWorld();
