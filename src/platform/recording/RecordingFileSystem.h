#pragma once
// The file-system area of the recording layer. Observing, it passes every
// call on and records the changes with their outcome. Previewing, it passes
// every read on and keeps the changes in an overlay instead of making them:
// later reads see the machine as the changes would have left it (a deleted
// file is gone from the next listing, a renamed folder answers under its new
// name, a written file can be read back), so the program takes the same
// branches it would take in a real run.
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/recording/Recorder.h"

namespace platform::recording {

class RecordingFileSystem final : public FileSystem {
 public:
  // `locale` folds names for comparison, as the file system ignores case.
  RecordingFileSystem(FileSystem& inner, Locale& locale, Recorder& recorder)
      : inner_(inner), locale_(locale), recorder_(recorder) {}

  std::unique_ptr<DirectorySearch> FindFirst(const std::u16string& pattern, std::uint32_t* error = nullptr) override;
  bool FileExists(const std::u16string& path) override;
  bool DirectoryExists(const std::u16string& path) override;
  std::optional<std::u16string> ShortPathName(const std::u16string& path) override;
  std::optional<std::string> ReadWholeFile(const std::u16string& path, std::uint32_t& error) override;
  std::optional<std::string> ReadFileHead(const std::u16string& path, std::uint32_t count,
                                          std::uint32_t& error) override;
  std::optional<std::u16string> FullPathName(const std::u16string& path) override;
  std::optional<EntryFacts> InspectEntry(const std::u16string& path, std::uint32_t& error) override;
  std::unique_ptr<OpenFolder> OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) override;
  std::unique_ptr<HeldProgram> HoldProgram(const std::u16string& path, std::uint32_t& error) override;
  std::optional<EntrySecurity> ReadSecurity(const std::u16string& path, std::uint32_t& error) override;
  std::optional<std::uint32_t> GetAttributes(const std::u16string& path) override;
  bool SetAttributes(const std::u16string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::u16string& path) override;
  bool RemoveEmptyDirectory(const std::u16string& path) override;
  bool Rename(const std::u16string& from, const std::u16string& to) override;
  bool OpensForDelete(const std::u16string& path) override;
  ShellOperationResult ShellDelete(const std::u16string& path, std::uint16_t flags) override;

 private:
  class PreviewFile;
  class PreviewFolder;
  class ObservedFolder;
  // Previewing, by path in the previewed machine's terms: what opening,
  // moving or making would find and do, kept in the overlay.
  std::unique_ptr<WritableFile> PreviewOpen(const std::u16string& path, FileOpening how, WriteMode mode,
                                            std::uint32_t& error);
  bool PreviewMove(const std::u16string& from, const std::u16string& to, std::uint32_t& error);
  bool PreviewCreateFolder(const std::u16string& path);
  struct Written {
    std::u16string path;  // on the machine
    std::string bytes;
  };
  bool Record(ChangeKind kind, const std::u16string& path, bool done, const std::u16string& target = {});
  std::u16string Key(const std::u16string& path);
  bool Under(const std::u16string& path, const std::u16string& folder);
  // Where a path of the previewed machine lies on the real one: renames
  // undone; nothing when the path was deleted or renamed away.
  std::optional<std::u16string> Resolve(const std::u16string& path);
  const Written* WrittenAt(const std::u16string& real);
  bool IsCreated(const std::u16string& real);
  bool WriteInOverlay(const std::u16string& path, const std::string& bytes, std::uint32_t& error);
  // `error`, when given, receives why the listing is empty: the machine's
  // own code when it could not list the folder, 3 when the overlay took it
  // away, else 2.
  std::vector<FindData> List(const std::u16string& folder, const std::u16string& mask, std::uint32_t* error = nullptr);
  // A listing in the making: the folder as the preview names it, where it
  // lies on the machine, the entries so far and the keys of their names.
  struct FolderListing {
    std::u16string view, real, realKey;
    std::vector<FindData> entries;
    std::set<std::u16string> seen;
  };
  // The machine's entries, as the overlay leaves them: without those the
  // preview deleted or renamed away, with the sizes and attributes it gave.
  void AddMachineEntries(DirectorySearch& search, FolderListing& listing);
  // What the overlay put in the folder (files written, folders made,
  // entries renamed into it) that matches `maskKey` and is not yet listed.
  void AddOverlayEntries(const std::u16string& maskKey, FolderListing& listing);
  // Previewing, a folder is listed once: its whole listing (as the machine
  // shows it, with the overlay applied) is kept, and the preview's own
  // changes keep it true, so later listings of it, what the layer itself
  // needs to know (whether a folder is empty, what a tree holds) and the
  // look at one entry by its name come from it. A preview then lists no
  // folder more often than the run it previews.
  std::vector<FindData> Listed(const std::u16string& folder);
  struct KeptListing {
    std::vector<FindData> entries;                      // in the machine's order, "." and ".." included
    std::vector<bool> gone;                             // by entry: the preview deleted it since
    std::unordered_map<std::u16string, size_t> byName;  // the key of each name but the dots
  };
  void KeepListing(const std::u16string& realKey, const std::vector<FindData>& entries);
  // The kept listing of the folder at `realKey` (a key on the machine), or null.
  KeptListing* Kept(const std::u16string& realKey);
  // The kept entry `name` of the folder at `realKey`, or nothing.
  const FindData* KeptEntry(const std::u16string& realKey, const std::u16string& name);
  // What the kept listing of its folder says of the entry at `real` (a path
  // on the machine), or nothing: then the machine is asked. The existence
  // tests and attribute reads of a previewed deletion are answered from it,
  // as the machine would answer them (a link is still asked where it leads).
  const FindData* KeptFacts(const std::u16string& real);
  // A change to the entry at `real` (a path on the machine): it goes from
  // its folder's kept listing (`gone`), or that listing takes its new
  // attributes; a folder that went takes its own listing with it.
  void Forget(const std::u16string& real, bool gone, std::uint32_t attributes = 0);
  // Previewing: whether nothing below `folder` (links not entered) is held
  // open so that the folder could not be renamed.
  bool NothingHeldBelow(const std::u16string& folder);
  // Previewing: deletes in the overlay what the shell's delete would take
  // below and with `path`; false when something would stay.
  bool DeleteTreeInOverlay(const std::u16string& path);

  FileSystem& inner_;
  Locale& locale_;
  Recorder& recorder_;
  // The overlay, in the previewed machine's terms. Renames are kept in order
  // as (old path, new path); the rest by the folded path on the machine.
  std::vector<std::pair<std::u16string, std::u16string>> renames_;
  std::unordered_set<std::u16string> deleted_;
  std::map<std::u16string, Written> written_;
  std::map<std::u16string, std::u16string> created_;  // folded path -> path
  std::unordered_map<std::u16string, std::uint32_t> attributes_;
  // Kept listings by the folder's key on the machine, entries by the key of
  // their name; cleared whole by a change that moves or makes entries.
  std::unordered_map<std::u16string, KeptListing> listings_;
  // Keys already folded, by the path as asked; emptied when it grows past
  // kKeysKept, so a preview of any tree holds a bounded number.
  static constexpr size_t kKeysKept = 16384;
  std::unordered_map<std::u16string, std::u16string> keys_;
};

}  // namespace platform::recording
