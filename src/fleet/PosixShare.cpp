// The summary run on a Unix system (the tests, a Linux server holding the
// share): files have no Windows owner to show.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fleet/ShareAccess.h"

namespace fleet {

namespace {

std::string SystemError(int error) { return std::strerror(error); }

class PosixShare final : public ShareAccess {
 public:
  void Read(const std::filesystem::path& path, std::uintmax_t limit, ReportFile& file) override {
    const std::string& whole = path.native();
    const std::size_t slash = whole.rfind('/');
    const std::string_view folder =
        slash == std::string::npos ? std::string_view(".") : std::string_view(whole).substr(0, slash == 0 ? 1 : slash);
    ReadAt(folder, whole.c_str() + (slash == std::string::npos ? 0 : slash + 1), whole.c_str(), limit, file);
  }

  void ReadIn(const std::filesystem::path& folder, std::uintmax_t limit, ReportFile& file) override {
    if (file.name.empty() || file.name.find('/') != std::string::npos) {
      return ShareAccess::ReadIn(folder, limit, file);
    }
    ReadAt(folder.empty() ? std::string_view(".") : std::string_view(folder.native()), file.name.c_str(), nullptr,
           limit, file);
  }

 private:
  // Opens `name` in `folder`; where the folder cannot be opened, `whole`
  // (the path, or nothing to build it), which then says why.
  void ReadAt(std::string_view folder, const char* name, const char* whole, std::uintmax_t limit, ReportFile& file) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int folderFd = FolderOf(folder);
    std::string built;
    if (folderFd < 0 && whole == nullptr) {
      built.assign(folder).append("/").append(name);
      whole = built.c_str();
    }
    const int fd = folderFd >= 0 ? openat(folderFd, name, kFlags) : open(whole, kFlags);
    if (fd < 0) {
      file.error = errno == ELOOP ? "\xC3\xA9 um link"
                                  : "n\xC3\xA3o p\xC3\xB4"
                                    "de ser lido (" +
                                        SystemError(errno) + ")";
      return;
    }
    struct stat facts {};
    if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      file.error = "n\xC3\xA3o \xC3\xA9 um arquivo comum";
    } else if (static_cast<std::uintmax_t>(facts.st_size) > limit) {
      file.error = "grande demais para ser um relat\xC3\xB3rio (" + std::to_string(facts.st_size) + " bytes)";
    } else {
      // Read to the end, but never past the limit: the file may grow while
      // it is read.
      // One byte more than the size, so that the end is seen without growing.
      std::string bytes(static_cast<size_t>(facts.st_size) + 1, '\0');
      size_t got = 0;
      for (;;) {
        if (got == bytes.size()) {
          if (bytes.size() > limit) break;
          bytes.resize(std::min<std::uintmax_t>(limit + 1, bytes.size() + 65536));
        }
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (n < 0) got = SIZE_MAX;
          break;
        }
        got += static_cast<size_t>(n);
        // Less than asked for: the end of a regular file. Asking again to
        // be told so costs a call per report.
        if (got < bytes.size()) break;
      }
      if (got == SIZE_MAX) {
        file.error =
            "n\xC3\xA3o p\xC3\xB4"
            "de ser lido";
      } else if (got > limit) {
        file.error = "grande demais para ser um relat\xC3\xB3rio";
      } else {
        bytes.resize(got);
        file.bytes = std::move(bytes);
      }
    }
    close(fd);
  }

 public:
  bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, std::string& error) override {
    struct stat there {};
    if (lstat(path.c_str(), &there) == 0) {
      if (S_ISLNK(there.st_mode)) return Refuse(error, "\xC3\xA9 um link");
      if (!S_ISREG(there.st_mode)) return Refuse(error, "n\xC3\xA3o \xC3\xA9 um arquivo comum");
      if (there.st_nlink > 1) return Refuse(error, "o arquivo tem mais de um nome (link f\xC3\xADsico)");
    }
    // Beside the target, so the move is a rename within one file system,
    // which a reader sees whole or not at all.
    const std::string temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Refuse(error, SystemError(errno));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const int writeError = done == bytes.size() ? 0 : errno;
    const bool synced = writeError == 0 && fsync(fd) == 0;
    const int syncError = errno;
    close(fd);
    if (!synced || rename(temporary.c_str(), path.c_str()) != 0) {
      const int cause = writeError != 0 ? writeError : !synced ? syncError : errno;
      unlink(temporary.c_str());
      return Refuse(error, SystemError(cause));
    }
    return true;
  }

  ~PosixShare() override {
    if (folderFd_ >= 0) close(folderFd_);
  }

  void Say(bool error, const std::string& line) override {
    std::FILE* to = error ? stderr : stdout;
    std::fputs((line + "\n").c_str(), to);
    std::fflush(to);
  }

 private:
  // The reports are read one folder at a time: opening each by its name
  // within the folder, not by its whole path, spares the system walking the
  // path again for every file. -1 where the folder cannot be opened: the
  // file is then opened by its path, which says why.
  // The folder is compared as the text before the last separator, which
  // costs less than taking the path apart a hundred thousand times.
  int FolderOf(std::string_view folder) {
    if (folderFd_ < 0 || folder != folder_) {
      if (folderFd_ >= 0) close(folderFd_);
      folder_ = folder;
      folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return folderFd_;
  }

  std::string folder_;
  int folderFd_ = -1;

  static bool Refuse(std::string& error, const std::string& why) {
    error = why;
    return false;
  }
};

}  // namespace

std::unique_ptr<ShareAccess> SystemShare() { return std::make_unique<PosixShare>(); }

}  // namespace fleet
