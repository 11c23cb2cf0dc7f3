#include "FaultInjection.h"

namespace faults {

namespace {
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kShellAccessDenied = 5;  // SE_ERR_ACCESSDENIED / DE_ACCESSDENIEDSRC
}  // namespace

class FaultInjection::Writable final : public platform::WritableFile {
 public:
  Writable(FaultInjection& owner, std::unique_ptr<platform::WritableFile> inner, std::u16string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
  std::optional<platform::EntryFacts> Facts(std::uint32_t& error) override { return inner_->Facts(error); }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    bool partial = false;
    try {
      if (owner_.Before(u"Write", path_, &partial)) {
        error = kErrorDiskFull;
        return false;
      }
    } catch (const PowerCut&) {
      // The disk took the first part of the data before the power went.
      if (partial) inner_->Write(bytes.substr(0, bytes.size() / 2), error);
      throw;
    }
    return inner_->Write(bytes, error);
  }
  bool Created() const override { return inner_->Created(); }
  bool MoveOver(const std::u16string& name, std::uint32_t& error) override {
    if (owner_.Before(u"MoveOver", path_)) {
      error = kErrorSharingViolation;
      return false;
    }
    return inner_->MoveOver(name, error);
  }
  bool Discard(std::uint32_t& error) override {
    if (owner_.Before(u"Discard", path_)) {
      error = kErrorAccessDenied;
      return false;
    }
    return inner_->Discard(error);
  }

 private:
  FaultInjection& owner_;
  std::unique_ptr<platform::WritableFile> inner_;
  std::u16string path_;
};

// Files are written one folder at a time from the volume's root: making a
// folder and opening (perhaps creating) a file are the changing calls there.
class FaultInjection::Folder final : public platform::OpenFolder {
 public:
  Folder(FaultInjection& owner, std::unique_ptr<platform::OpenFolder> inner, std::u16string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
  std::optional<platform::EntryFacts> Facts(std::uint32_t& error) override { return inner_->Facts(error); }
  std::optional<platform::EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) override {
    return inner_->InspectEntry(name, error);
  }
  std::unique_ptr<platform::OpenFolder> OpenSubfolder(const std::u16string& name, bool create,
                                                      std::uint32_t& error) override {
    const std::u16string path = path_ + name + u"\\";
    if (create && owner_.Before(u"CreateFolder", path)) {
      error = kErrorAccessDenied;
      return nullptr;
    }
    auto folder = inner_->OpenSubfolder(name, create, error);
    if (!folder) return nullptr;
    return std::make_unique<Folder>(owner_, std::move(folder), path);
  }
  std::unique_ptr<platform::WritableFile> OpenFile(const std::u16string& name, platform::FileOpening how,
                                                   platform::WriteMode mode, std::uint32_t& error) override {
    const std::u16string path = path_ + name;
    // Opening may create the file: it counts as a change.
    if (owner_.Before(u"OpenFile", path)) {
      error = kErrorAccessDenied;
      return nullptr;
    }
    auto file = inner_->OpenFile(name, how, mode, error);
    if (!file) return nullptr;
    return std::make_unique<Writable>(owner_, std::move(file), path);
  }

 private:
  FaultInjection& owner_;
  std::unique_ptr<platform::OpenFolder> inner_;
  std::u16string path_;
};

class FaultInjection::Files final : public platform::FileSystem {
 public:
  Files(FaultInjection& owner, platform::FileSystem& inner) : owner_(owner), inner_(inner) {}

  std::unique_ptr<platform::DirectorySearch> FindFirst(const std::u16string& pattern,
                                                       std::uint32_t* error = nullptr) override {
    return inner_.FindFirst(pattern, error);
  }
  bool FileExists(const std::u16string& path) override { return inner_.FileExists(path); }
  bool DirectoryExists(const std::u16string& path) override { return inner_.DirectoryExists(path); }
  std::optional<std::u16string> ShortPathName(const std::u16string& path) override {
    return inner_.ShortPathName(path);
  }
  std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) override {
    return inner_.ReadWholeFile(path, error);
  }
  std::optional<std::string> ReadFileHead(const std::u16string& path, std::uint32_t count,
                                          std::uint32_t& error) override {
    return inner_.ReadFileHead(path, count, error);
  }
  std::optional<std::u16string> FullPathName(const std::u16string& path) override { return inner_.FullPathName(path); }
  std::optional<platform::EntryFacts> InspectEntry(const std::u16string& path, std::uint32_t& error) override {
    return inner_.InspectEntry(path, error);
  }
  std::unique_ptr<platform::OpenFolder> OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) override {
    auto folder = inner_.OpenVolumeRoot(root, error);
    if (!folder) return nullptr;
    return std::make_unique<Folder>(owner_, std::move(folder), root);
  }
  std::unique_ptr<platform::HeldProgram> HoldProgram(const std::u16string& path, std::uint32_t& error) override {
    return inner_.HoldProgram(path, error);
  }
  std::optional<platform::EntrySecurity> ReadSecurity(const std::u16string& path, std::uint32_t& error) override {
    return inner_.ReadSecurity(path, error);
  }
  std::optional<std::uint32_t> GetAttributes(const std::u16string& path) override { return inner_.GetAttributes(path); }
  bool SetAttributes(const std::u16string& path, std::uint32_t attributes) override {
    return !owner_.Before(u"SetAttributes", path) && inner_.SetAttributes(path, attributes);
  }
  bool RemoveFile(const std::u16string& path) override {
    return !owner_.Before(u"RemoveFile", path) && inner_.RemoveFile(path);
  }
  bool RemoveEmptyDirectory(const std::u16string& path) override {
    return !owner_.Before(u"RemoveEmptyDirectory", path) && inner_.RemoveEmptyDirectory(path);
  }
  bool Rename(const std::u16string& from, const std::u16string& to) override {
    return !owner_.Before(u"Rename", from) && inner_.Rename(from, to);
  }
  bool OpensForDelete(const std::u16string& path) override { return inner_.OpensForDelete(path); }
  platform::ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) override {
    if (owner_.Before(u"ShellDelete", path)) return {static_cast<int>(kShellAccessDenied), true};
    return inner_.ShellDelete(path, flags);
  }

 private:
  FaultInjection& owner_;
  platform::FileSystem& inner_;
};

class FaultInjection::OpenProcess final : public platform::Process {
 public:
  OpenProcess(FaultInjection& owner, std::unique_ptr<platform::Process> inner, std::u16string name)
      : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}
  platform::WaitResult WaitForInputIdle(std::uint32_t ms) override { return inner_->WaitForInputIdle(ms); }
  platform::WaitResult WaitForExit(std::uint32_t ms) override { return inner_->WaitForExit(ms); }
  bool Terminate(std::uint32_t exitCode) override {
    return !owner_.Before(u"Terminate", name_) && inner_->Terminate(exitCode);
  }
  std::optional<std::u16string> ImagePath() override { return inner_->ImagePath(); }
  std::optional<platform::Account> User() override { return inner_->User(); }

 private:
  FaultInjection& owner_;
  std::unique_ptr<platform::Process> inner_;
  std::u16string name_;
};

class FaultInjection::Processes final : public platform::Processes {
 public:
  Processes(FaultInjection& owner, platform::Processes& inner) : owner_(owner), inner_(inner) {}
  std::unique_ptr<platform::Process> Create(const platform::ProcessStart& start) override {
    if (owner_.Before(u"Create", start.commandLine)) return nullptr;
    auto process = inner_.Create(start);
    if (!process) return nullptr;
    return std::make_unique<OpenProcess>(owner_, std::move(process), start.commandLine);
  }
  bool IsStartableProgram(const std::u16string& path) override { return inner_.IsStartableProgram(path); }
  std::uint32_t ShellExecuteFile(const platform::ShellLaunch& launch) override {
    if (owner_.Before(u"ShellExecute", launch.file)) return kShellAccessDenied;
    return inner_.ShellExecuteFile(launch);
  }
  std::optional<std::vector<platform::ProcessEntry>> Snapshot() override { return inner_.Snapshot(); }
  std::unique_ptr<platform::Process> Open(std::uint32_t pid, std::uint32_t access) override {
    auto process = inner_.Open(pid, access);
    if (!process) return nullptr;
    return std::make_unique<OpenProcess>(owner_, std::move(process), u"process");
  }
  bool AdjustOwnPrivilege(const std::u16string& name, bool enable) override {
    return inner_.AdjustOwnPrivilege(name, enable);
  }
  std::optional<std::u16string> OwnUserSid() override { return inner_.OwnUserSid(); }
  platform::AccountStanding StandingOf(const std::u16string& sid) override { return inner_.StandingOf(sid); }
  std::uint32_t CurrentThreadId() override { return inner_.CurrentThreadId(); }

 private:
  FaultInjection& owner_;
  platform::Processes& inner_;
};

FaultInjection::FaultInjection(const platform::Platform& inner)
    : inner_(inner),
      files_(std::make_unique<Files>(*this, *inner.files)),
      processes_(std::make_unique<Processes>(*this, *inner.processes)) {}

FaultInjection::~FaultInjection() = default;

void FaultInjection::Arm(Fault fault, int k) {
  fault_ = fault;
  target_ = k;
  calls_ = 0;
  dead_ = false;
  broken_.clear();
}

platform::Platform FaultInjection::Areas() {
  platform::Platform areas = inner_;
  areas.files = files_.get();
  areas.processes = processes_.get();
  return areas;
}

bool FaultInjection::Before(const std::u16string& operation, const std::u16string& path, bool* partial) {
  if (dead_) throw PowerCut{};
  ++calls_;
  if (calls_ != target_ || fault_ == Fault::None) return false;
  broken_ = operation + u" " + path;
  if (fault_ == Fault::Failure) return true;
  dead_ = true;
  if (partial) *partial = true;
  throw PowerCut{};
}

}  // namespace faults
