/*
 * Stands between callers and another file system, inner_, and works in two modes chosen by
 * recorder_.Previewing(). Outside a preview, calls go straight to inner_ and the changes made are
 * recorded with their outcome. In a preview, changes land in an in-memory overlay of written
 * files, created folders, deletions, renames and attributes, and queries combine that overlay with
 * what inner_ reports. Resolve turns a path as the caller sees it into the path it has on the
 * machine, and the overlay maps are looked up by Key of that real path. Folder listings are kept
 * for reuse, so a change must either patch them through Forget or clear them.
 */
#include "platform/recording/RecordingFileSystem.h"

#include <string_view>

#include "platform/ListedSearch.h"
#include "platform/Wildcard.h"

namespace platform::recording {

namespace {

// Win32 error codes the preview answers with, so that callers see the same numbers a real call
// would give.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorAlreadyExists = 183;

// Brings a path to one form: "C:/a/b/" becomes "C:\a\b". Trailing separators go, so a drive root
// "C:\" becomes "C:", and callers can append a backslash and a name without doubling it.
std::u16string Norm(const std::u16string& path) {
  std::u16string p = path;
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  return p;
}

// Expects a path from Norm. "C:\a\b" gives "C:\a" and "C:" gives an empty string, which callers
// take as having no parent to work in.
std::u16string ParentOf(const std::u16string& normPath) {
  auto cut = normPath.rfind(u'\\');
  return cut == std::u16string::npos ? std::u16string() : normPath.substr(0, cut);
}

std::u16string NameOf(const std::u16string& normPath) {
  auto cut = normPath.rfind(u'\\');
  return cut == std::u16string::npos ? normPath : normPath.substr(cut + 1);
}

}  // namespace

// Returns done unchanged, so that callers can record an outcome and return it in one statement.
bool RecordingFileSystem::Record(ChangeKind kind, const std::u16string& path, bool done, const std::u16string& target) {
  recorder_.Record(Change{kind, path, target, 0, done});
  return done;
}

// The form in which paths are compared and stored in the overlay: normalised, then upper-cased
// with the invariant locale, so that spellings differing only in case or slashes meet in one
// entry. When upper-casing changes the length, the normalised path itself is used, since Resolve
// and Under apply lengths and positions of one form to the other.
std::u16string RecordingFileSystem::Key(const std::u16string& path) {
  // A preview of a tree's deletion folds each path several times over, and
  // the locale's folding is the costliest step of most of its calls.
  if (auto known = keys_.find(path); known != keys_.end()) return known->second;
  std::u16string norm = Norm(path);
  std::u16string upper = locale_.MapString(MapLocale::Invariant, kMapUpperCase, norm);
  // Prefixes of a path and of its key must line up.
  std::u16string key = upper.size() == norm.size() ? upper : norm;
  // Dropping the whole cache when it is full costs only repeated folding. Keys are returned by
  // value, so no caller is left with a reference into it.
  if (keys_.size() >= kKeysKept) keys_.clear();
  keys_.emplace(path, key);
  return key;
}

// True for the folder itself and for what lies below it. The check for a separator keeps "C:\ab"
// from counting as under "C:\a", though its first four characters match.
bool RecordingFileSystem::Under(const std::u16string& path, const std::u16string& folder) {
  const std::u16string p = Key(path), f = Key(folder);
  return p.size() >= f.size() && p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == u'\\');
}

// Maps a path as the preview shows it to the path it has on the machine. An empty result means the
// preview shows nothing there: the entry was renamed away, or it or a folder above it was deleted.
// A result does not prove that the entry exists; callers still have to ask the overlay or inner_.
std::optional<std::u16string> RecordingFileSystem::Resolve(const std::u16string& path) {
  std::u16string p = Norm(path);
  // Renames are undone from newest to oldest, because each was stored with the names valid when it
  // was made. After "C:\a" to "C:\b" and then "C:\b" to "C:\c", the path "C:\c\x.txt" goes back to
  // "C:\b\x.txt" and then to "C:\a\x.txt". Walking the other way would miss the chain.
  for (auto it = renames_.rbegin(); it != renames_.rend(); ++it) {
    if (Under(p, it->second)) {
      p = it->first + p.substr(it->second.size());
    } else if (Under(p, it->first)) {
      return std::nullopt;  // the old name of a renamed entry
    }
  }
  if (!deleted_.empty()) {
    // The path itself or a folder above it deleted: shortened in place,
    // from the whole key up to its first part.
    std::u16string key = Key(p);
    // For "C:\A\B" the keys looked up are "C:\A\B", "C:\A" and "C:". One deleted folder key
    // therefore hides all that lies below it, without an entry for each child.
    for (size_t cut = key.size(); cut != std::u16string::npos && cut > 0; cut = key.rfind(u'\\', cut - 1)) {
      key.resize(cut);
      if (deleted_.count(key)) return std::nullopt;
    }
  }
  return p;
}

// Takes a path already put through Resolve. The pointer leads into written_, so it holds only
// until that entry is erased.
const RecordingFileSystem::Written* RecordingFileSystem::WrittenAt(const std::u16string& real) {
  if (written_.empty()) return nullptr;
  auto it = written_.find(Key(real));
  return it == written_.end() ? nullptr : &it->second;
}

bool RecordingFileSystem::IsCreated(const std::u16string& real) {
  return !created_.empty() && created_.count(Key(real)) > 0;
}

// Builds a listing in two passes: the machine's entries corrected by the overlay, then the entries
// only the overlay knows. Names in the result are those the preview shows, while the search itself
// runs on the real path.
std::vector<FindData> RecordingFileSystem::List(const std::u16string& folder, const std::u16string& mask,
                                                std::uint32_t* error) {
  FolderListing listing{Norm(folder), {}, {}, {}, {}};
  auto real = Resolve(listing.view);
  if (!real) {
    if (error) *error = kErrorPathNotFound;
    return {};
  }
  listing.real = *real;
  listing.realKey = Key(listing.real);
  std::uint32_t innerError = kErrorFileNotFound;
  // A folder made by the preview is not asked of the machine. innerError then keeps its starting
  // value, so the refusal check below lets the listing go on with overlay entries alone.
  auto search = IsCreated(listing.real) ? nullptr : inner_.FindFirst(listing.real + u"\\" + mask, &innerError);
  // A folder the machine refuses to list stays unlisted: what the overlay
  // would add to it cannot stand for what it holds.
  if (!search && innerError != kErrorFileNotFound && innerError != kErrorPathNotFound) {
    if (error) *error = innerError;
    return {};
  }
  // Set even when entries follow. FindFirst reads the error only when the result is empty, where
  // it means that nothing matched.
  if (error) *error = kErrorFileNotFound;
  if (search) AddMachineEntries(*search, listing);
  AddOverlayEntries(locale_.MapString(MapLocale::Invariant, kMapUpperCase, mask), listing);
  // Only a whole listing of a folder that is there stands for what it holds.
  if ((mask == u"*" || mask == u"*.*") && (search || IsCreated(listing.real) || innerError == kErrorFileNotFound)) {
    KeepListing(listing.realKey, listing.entries);
  }
  return std::move(listing.entries);
}

// Passes on what the machine lists, minus what the preview has removed, with sizes and attributes
// the preview has changed. Names go into listing.seen so that the overlay pass does not add them a
// second time.
void RecordingFileSystem::AddMachineEntries(DirectorySearch& search, FolderListing& listing) {
  FindData entry;
  while (search.Next(entry)) {
    if (!platform::IsDotEntry(entry.name)) {
      // Gone when deleted or renamed away.
      auto child = Resolve(listing.view + u"\\" + entry.name);
      // The name must lead back to this very entry. If "x" was renamed away and "y" then renamed
      // to "x", the name "x" resolves to the real "y"; the machine's "x" is skipped here and the
      // renamed one is added by the overlay pass.
      if (!child || Key(*child) != Key(listing.real + u"\\" + entry.name)) continue;
      if (const Written* w = WrittenAt(*child)) entry.size = w->bytes.size();
      if (auto a = attributes_.find(Key(*child)); a != attributes_.end()) entry.attributes = a->second;
      listing.seen.insert(Key(entry.name));
    }
    listing.entries.push_back(entry);
  }
}

// maskKey is the upper-cased mask, matched against name keys, so that matching ignores case as
// keys do.
void RecordingFileSystem::AddOverlayEntries(const std::u16string& maskKey, FolderListing& listing) {
  // Adds an entry when its real parent is the listed folder, its name matches the mask, it is not
  // listed yet and the preview still shows it. An overwritten machine file is already in
  // listing.seen with its new size, so it is dropped here.
  auto addIfHere = [&](const std::u16string& realPath, FindData data) {
    if (Key(ParentOf(realPath)) != listing.realKey) return;
    data.name = NameOf(realPath);
    const std::u16string nameKey = Key(data.name);
    if (listing.seen.count(nameKey) || !MatchesWildcard(maskKey, nameKey) ||
        !Resolve(listing.view + u"\\" + data.name)) {
      return;
    }
    listing.seen.insert(nameKey);
    listing.entries.push_back(data);
  };
  for (const auto& [key, w] : written_) {
    FindData data;
    data.attributes = kAttrArchive;
    data.size = w.bytes.size();
    addIfHere(w.path, data);
  }
  for (const auto& [key, path] : created_) {
    FindData data;
    data.attributes = kAttrDirectory;
    addIfHere(path, data);
  }
  // Entries renamed into this folder show under their new names.
  for (const auto& [from, to] : renames_) {
    // The new name's parent decides which folder shows the entry, while its facts come from where
    // it still lies on the machine. After "C:\a\x" was renamed to "C:\b\y", listing "C:\b" reads
    // the facts of "C:\a\x" and shows them as "y".
    auto parent = Resolve(ParentOf(to));
    auto source = Resolve(to);
    if (!parent || !source || Key(*parent) != listing.realKey) continue;
    FindData data;
    if (auto s = inner_.FindFirst(*source); s && s->Next(data)) {
      addIfHere(listing.real + u"\\" + NameOf(Norm(to)), data);
    }
  }
}

// Replaces any older listing of the folder. byName holds positions in entries, so entries must
// keep their order and count from here on; removals are only marked in gone. Dot entries are
// listed but cannot be found by name.
void RecordingFileSystem::KeepListing(const std::u16string& realKey, const std::vector<FindData>& entries) {
  KeptListing& kept = listings_[realKey];
  kept.entries = entries;
  kept.gone.assign(entries.size(), false);
  kept.byName.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!platform::IsDotEntry(entries[i].name)) kept.byName[Key(entries[i].name)] = i;
  }
}

RecordingFileSystem::KeptListing* RecordingFileSystem::Kept(const std::u16string& realKey) {
  const auto folder = listings_.find(realKey);
  return folder == listings_.end() ? nullptr : &folder->second;
}

// Null means that the listings do not know the name, not that the entry is missing. The pointer
// leads into the kept listing and must not be used after listings_ is cleared or that folder's
// listing is replaced.
const FindData* RecordingFileSystem::KeptEntry(const std::u16string& realKey, const std::u16string& name) {
  KeptListing* kept = Kept(realKey);
  if (!kept) return nullptr;
  const auto entry = kept->byName.find(Key(name));
  return entry == kept->byName.end() ? nullptr : &kept->entries[entry->second];
}

// Gives all entries of a folder, from the kept listing or by a fresh List, which keeps what it
// found where it can. The result is a copy, so callers may delete entries while they walk it, even
// though Forget then changes the kept listing.
std::vector<FindData> RecordingFileSystem::Listed(const std::u16string& folder) {
  auto real = Resolve(folder);
  if (!real) return {};
  KeptListing* kept = Kept(Key(*real));
  if (!kept) return List(folder, u"*");
  std::vector<FindData> entries;
  entries.reserve(kept->entries.size());
  for (size_t i = 0; i < kept->entries.size(); ++i) {
    if (!kept->gone[i]) entries.push_back(kept->entries[i]);
  }
  return entries;
}

// Patches the kept listings after one entry was deleted or got new attributes. This spares a tree
// deletion from listing its folders again after each child. Writes, new folders and renames clear
// all listings instead.
void RecordingFileSystem::Forget(const std::u16string& real, bool gone, std::uint32_t attributes) {
  if (listings_.empty()) return;
  const std::u16string norm = Norm(real);
  if (KeptListing* folder = Kept(Key(ParentOf(norm)))) {
    const auto entry = folder->byName.find(Key(NameOf(norm)));
    if (entry != folder->byName.end()) {
      if (gone) {
        // Marked rather than erased from entries, since erasing would shift the positions that
        // byName holds for the entries after it.
        folder->gone[entry->second] = true;
        folder->byName.erase(entry);
      } else {
        folder->entries[entry->second].attributes = attributes;
      }
    }
  }
  // The entry may itself be a folder with a kept listing, which must not answer once the folder is
  // gone.
  if (gone) listings_.erase(Key(norm));
}

// In a preview, splits the pattern at its last separator: "C:\a\*.txt" gives the folder "C:\a" and
// the mask "*.txt". The result is a finished list handed out entry by entry, so later changes to
// the overlay do not show in a search already begun.
std::unique_ptr<DirectorySearch> RecordingFileSystem::FindFirst(const std::u16string& pattern, std::uint32_t* error) {
  if (!recorder_.Previewing()) return inner_.FindFirst(pattern, error);
  auto cut = pattern.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return inner_.FindFirst(pattern, error);
  const std::u16string mask = pattern.substr(cut + 1);
  if (!mask.empty() && mask.find_first_of(u"*?") == std::u16string::npos) {
    // One entry by its name: the folder's kept listing knows it. A name it
    // does not hold (a short alias, say) is asked of the machine.
    if (auto parent = Resolve(Norm(pattern.substr(0, cut)))) {
      if (const FindData* kept = KeptEntry(Key(*parent), mask)) {
        return std::make_unique<ListedSearch>(std::vector<FindData>{*kept});
      }
    }
  }
  // A whole listing of a folder listed before comes from what was kept.
  const std::u16string folder = pattern.substr(0, cut);
  // Only the two masks that stand for everything can be answered from a kept listing. For other
  // masks real stays empty and List searches with the mask itself.
  const auto real = mask == u"*" || mask == u"*.*" ? Resolve(Norm(folder)) : std::nullopt;
  std::uint32_t listError = kErrorFileNotFound;
  auto entries = real && Kept(Key(*real)) ? Listed(folder) : List(folder, mask, &listError);
  if (entries.empty()) {
    if (error) *error = listError;
    return nullptr;
  }
  return std::make_unique<ListedSearch>(std::move(entries));
}

// Takes a resolved path and looks its name up in the parent's kept listing, which saves a call to
// the machine. On null, callers go on to ask inner_.
const FindData* RecordingFileSystem::KeptFacts(const std::u16string& real) {
  if (listings_.empty()) return nullptr;
  const std::u16string norm = Norm(real);
  return KeptEntry(Key(ParentOf(norm)), NameOf(norm));
}

// The overlay answers first, then a kept listing, then the machine. A kept entry that is a link
// does not settle the question, since its attributes describe the link, so the machine is asked.
bool RecordingFileSystem::FileExists(const std::u16string& path) {
  if (!recorder_.Previewing()) return inner_.FileExists(path);
  auto real = Resolve(path);
  if (!real) return false;
  if (WrittenAt(*real)) return true;
  if (IsCreated(*real)) return false;
  const FindData* kept = KeptFacts(*real);
  if (kept && (kept->attributes & kAttrReparsePoint) == 0) return (kept->attributes & kAttrDirectory) == 0;
  return inner_.FileExists(*real);
}

bool RecordingFileSystem::DirectoryExists(const std::u16string& path) {
  if (!recorder_.Previewing()) return inner_.DirectoryExists(path);
  auto real = Resolve(path);
  if (!real) return false;
  if (WrittenAt(*real)) return false;
  if (IsCreated(*real)) return true;
  const FindData* kept = KeptFacts(*real);
  if (kept && (kept->attributes & kAttrReparsePoint) == 0) return (kept->attributes & kAttrDirectory) != 0;
  return inner_.DirectoryExists(*real);
}

// An entry that lives only in the overlay has no short name on the machine, so its normalised path
// is returned as it is.
std::optional<std::u16string> RecordingFileSystem::ShortPathName(const std::u16string& path) {
  if (!recorder_.Previewing()) return inner_.ShortPathName(path);
  auto real = Resolve(path);
  if (!real) return std::nullopt;
  if (WrittenAt(*real) || IsCreated(*real)) return Norm(path);
  return inner_.ShortPathName(*real);
}

std::optional<std::string> RecordingFileSystem::ReadWholeFile(const std::u16string& path, std::uint32_t& error) {
  if (!recorder_.Previewing()) return inner_.ReadWholeFile(path, error);
  auto real = Resolve(path);
  if (!real) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  if (const Written* w = WrittenAt(*real)) {
    error = 0;
    return w->bytes;
  }
  return inner_.ReadWholeFile(*real, error);
}

std::optional<std::string> RecordingFileSystem::ReadFileHead(const std::u16string& path, std::uint32_t count,
                                                             std::uint32_t& error) {
  if (!recorder_.Previewing()) return inner_.ReadFileHead(path, count, error);
  auto real = Resolve(path);
  if (!real) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  if (const Written* w = WrittenAt(*real)) {
    error = 0;
    // substr stops at the end of the content, so a file shorter than count is returned whole.
    return w->bytes.substr(0, count);
  }
  return inner_.ReadFileHead(*real, count, error);
}

// Stores bytes as the whole content of the file. The parent folder must exist in the preview, and
// an existing folder or read-only file at the path is refused, as the machine would.
bool RecordingFileSystem::WriteInOverlay(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  const std::u16string norm = Norm(path);
  const std::u16string parent = ParentOf(norm);
  if (parent.empty() || !DirectoryExists(parent)) {
    error = kErrorPathNotFound;
    return false;
  }
  auto attributes = GetAttributes(norm);
  if (attributes && (*attributes & (kAttrDirectory | kAttrReadOnly)) != 0) {
    error = kErrorAccessDenied;
    return false;
  }
  // The real path is built from the parent, because the path itself may be deleted and Resolve
  // would then give nothing. The parent was just found to exist, so its Resolve has a value. With
  // "C:\a" renamed to "C:\b", writing "C:\b\n.txt" stores it under "C:\a\n.txt", which is where
  // Resolve will look for it.
  const std::u16string real = *Resolve(parent) + u"\\" + NameOf(norm);
  written_[Key(real)] = Written{real, bytes};
  // Without this, a file deleted earlier in the preview and now written again would stay hidden.
  deleted_.erase(Key(real));
  listings_.clear();
  error = 0;
  return true;
}

namespace {

// A file of the observed machine: written there, recorded once it is closed,
// as written when a write of it succeeded.
class ObservedFile final : public WritableFile {
 public:
  ObservedFile(std::unique_ptr<WritableFile> inner, Recorder& recorder, std::u16string path)
      : inner_(std::move(inner)), recorder_(recorder), path_(std::move(path)) {}
  ~ObservedFile() override { recorder_.Record(Change{ChangeKind::FileWritten, path_, {}, 0, written_}); }
  std::optional<EntryFacts> Facts(std::uint32_t& error) override { return inner_->Facts(error); }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    written_ = inner_->Write(bytes, error);
    return written_;
  }
  bool Created() const override { return inner_->Created(); }
  bool MoveOver(const std::u16string& name, std::uint32_t& error) override {
    // The name is a bare one in the same folder. Once "C:\a\x.tmp" has moved over "x.txt", path_
    // is "C:\a\x.txt", so the rename is recorded with both names and the later write record
    // carries the final one.
    const std::u16string to = ParentOf(Norm(path_)) + u"\\" + name;
    const bool moved = inner_->MoveOver(name, error);
    recorder_.Record(Change{ChangeKind::Renamed, path_, to, 0, moved});
    if (moved) path_ = to;
    return moved;
  }
  bool Discard(std::uint32_t& error) override {
    // Cleared so that the record made on destruction does not report a discarded file as written.
    written_ = false;
    return inner_->Discard(error);
  }

 private:
  std::unique_ptr<WritableFile> inner_;
  Recorder& recorder_;
  std::u16string path_;
  bool written_ = false;
};

}  // namespace

// A file of the previewed machine: its facts as the machine shows them when
// it is opened, its content kept in the overlay.
class RecordingFileSystem::PreviewFile final : public WritableFile {
 public:
  PreviewFile(RecordingFileSystem& owner, std::u16string path, WriteMode mode, EntryFacts facts, bool created)
      : owner_(owner), path_(std::move(path)), mode_(mode), facts_(std::move(facts)), created_(created) {}
  // The one place where a successfully opened preview file is recorded as written or not. It uses
  // owner_, so the file must not outlive the file system that opened it.
  ~PreviewFile() override { owner_.Record(ChangeKind::FileWritten, path_, written_); }
  std::optional<EntryFacts> Facts(std::uint32_t& error) override {
    error = 0;
    return facts_;
  }
  bool Write(const std::string& bytes, std::uint32_t& error) override {
    std::string content;
    std::uint32_t ignored = 0;
    // The overlay keeps whole contents, so appending reads what the preview shows now and stores
    // it again with the new bytes: "ab" followed by "cd" is stored as "abcd". In other modes the
    // given bytes become the content.
    if (mode_ == WriteMode::Append && owner_.FileExists(path_)) {
      content = owner_.ReadWholeFile(path_, ignored).value_or(std::string());
    }
    written_ = owner_.WriteInOverlay(path_, content + bytes, error);
    return written_;
  }
  bool Created() const override { return created_; }
  bool MoveOver(const std::u16string& name, std::uint32_t& error) override {
    const std::u16string to = ParentOf(path_) + u"\\" + name;
    // PreviewMove records the rename itself, whether it succeeds or not, so nothing is recorded
    // here.
    if (!owner_.PreviewMove(path_, to, error)) return false;
    path_ = to;
    return true;
  }
  bool Discard(std::uint32_t& error) override {
    // Takes the content back out of the overlay. Kept listings may already show the file with its
    // previewed size, so they are cleared as well.
    if (auto real = owner_.Resolve(path_)) owner_.written_.erase(owner_.Key(*real));
    owner_.listings_.clear();
    written_ = false;
    error = 0;
    return true;
  }

 private:
  RecordingFileSystem& owner_;
  std::u16string path_;
  WriteMode mode_;
  EntryFacts facts_;
  bool created_;
  bool written_ = false;
};

// A folder of the previewed machine, by its path there: the overlay has no
// handles, and nothing else changes the previewed machine meanwhile.
class RecordingFileSystem::PreviewFolder final : public OpenFolder {
 public:
  PreviewFolder(RecordingFileSystem& owner, std::u16string path) : owner_(owner), path_(std::move(path)) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override { return owner_.InspectEntry(path_, error); }
  std::optional<EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) override {
    return owner_.InspectEntry(path_ + u"\\" + name, error);
  }
  std::unique_ptr<OpenFolder> OpenSubfolder(const std::u16string& name, bool create, std::uint32_t& error) override {
    const std::u16string path = path_ + u"\\" + name;
    // An existing entry is opened without a record. Only a missing one, and only with create set,
    // goes through PreviewCreateFolder, which records the attempt.
    if (!owner_.GetAttributes(path) && !(create && owner_.PreviewCreateFolder(path))) {
      error = kErrorFileNotFound;
      return nullptr;
    }
    error = 0;
    return std::make_unique<PreviewFolder>(owner_, path);
  }
  std::unique_ptr<WritableFile> OpenFile(const std::u16string& name, FileOpening how, WriteMode mode,
                                         std::uint32_t& error) override {
    return owner_.PreviewOpen(path_ + u"\\" + name, how, mode, error);
  }

 private:
  RecordingFileSystem& owner_;
  std::u16string path_;
};

// A folder of the observed machine: opened there, its new folders and files
// recorded.
class RecordingFileSystem::ObservedFolder final : public OpenFolder {
 public:
  ObservedFolder(std::unique_ptr<OpenFolder> inner, Recorder& recorder, std::u16string path)
      : inner_(std::move(inner)), recorder_(recorder), path_(std::move(path)) {}
  std::optional<EntryFacts> Facts(std::uint32_t& error) override { return inner_->Facts(error); }
  std::optional<EntryFacts> InspectEntry(const std::u16string& name, std::uint32_t& error) override {
    return inner_->InspectEntry(name, error);
  }
  std::unique_ptr<OpenFolder> OpenSubfolder(const std::u16string& name, bool create, std::uint32_t& error) override {
    const std::u16string path = path_ + u"\\" + name;
    std::uint32_t ignored = 0;
    // Asked before opening, because afterwards a new folder could not be told from one that was
    // already there. Only a folder that was missing is recorded as created, and a failed attempt
    // is recorded as not done.
    const bool making = create && !inner_->InspectEntry(name, ignored);
    auto folder = inner_->OpenSubfolder(name, create, error);
    if (making) recorder_.Record(Change{ChangeKind::FolderCreated, path, {}, 0, folder != nullptr});
    if (!folder) return nullptr;
    return std::make_unique<ObservedFolder>(std::move(folder), recorder_, path);
  }
  std::unique_ptr<WritableFile> OpenFile(const std::u16string& name, FileOpening how, WriteMode mode,
                                         std::uint32_t& error) override {
    const std::u16string path = path_ + u"\\" + name;
    auto file = inner_->OpenFile(name, how, mode, error);
    if (!file) {
      // A file that could not be opened gets no ObservedFile to record it on destruction, so the
      // failure is recorded at once.
      recorder_.Record(Change{ChangeKind::FileWritten, path, {}, 0, false});
      return nullptr;
    }
    return std::make_unique<ObservedFile>(std::move(file), recorder_, path);
  }

 private:
  std::unique_ptr<OpenFolder> inner_;
  Recorder& recorder_;
  std::u16string path_;
};

std::optional<std::u16string> RecordingFileSystem::FullPathName(const std::u16string& path) {
  return inner_.FullPathName(path);
}

// Describes one entry as the preview shows it. Overlay entries get facts made up here with a
// single link; others are inspected at their real path and, where needed, given back their
// previewed name.
std::optional<EntryFacts> RecordingFileSystem::InspectEntry(const std::u16string& path, std::uint32_t& error) {
  if (!recorder_.Previewing()) return inner_.InspectEntry(path, error);
  auto real = Resolve(path);
  if (!real) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  if (WrittenAt(*real) || IsCreated(*real)) {
    // Made by the preview itself: it lies where its path says.
    EntryFacts facts;
    facts.finalPath = Norm(path);
    facts.attributes = IsCreated(*real) ? kAttrDirectory : kAttrArchive;
    facts.links = 1;
    error = 0;
    return facts;
  }
  auto facts = inner_.InspectEntry(*real, error);
  // An entry the preview renamed answers under its new name; one that
  // leads elsewhere on the machine keeps saying where.
  if (facts && Key(WithoutLongPrefix(facts->finalPath)) == Key(*real)) facts->finalPath = Norm(path);
  return facts;
}

// The mode is settled here for everything opened below the root: a preview hands out folders that
// work on the overlay, otherwise folders that wrap the machine's own and record.
std::unique_ptr<OpenFolder> RecordingFileSystem::OpenVolumeRoot(const std::u16string& root, std::uint32_t& error) {
  if (recorder_.Previewing()) {
    if (!DirectoryExists(root)) {
      error = kErrorPathNotFound;
      return nullptr;
    }
    error = 0;
    return std::make_unique<PreviewFolder>(*this, Norm(root));
  }
  auto folder = inner_.OpenVolumeRoot(root, error);
  if (!folder) return nullptr;
  return std::make_unique<ObservedFolder>(std::move(folder), recorder_, Norm(root));
}

std::unique_ptr<HeldProgram> RecordingFileSystem::HoldProgram(const std::u16string& path, std::uint32_t& error) {
  if (!recorder_.Previewing()) return inner_.HoldProgram(path, error);
  auto real = Resolve(path);
  // A file that exists only in the overlay has nothing on the machine to hold, so it is reported
  // as not found.
  if (!real || WrittenAt(*real) || IsCreated(*real)) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  return inner_.HoldProgram(*real, error);
}

std::optional<EntrySecurity> RecordingFileSystem::ReadSecurity(const std::u16string& path, std::uint32_t& error) {
  if (!recorder_.Previewing()) return inner_.ReadSecurity(path, error);
  auto real = Resolve(path);
  if (!real) {
    error = kErrorFileNotFound;
    return std::nullopt;
  }
  return inner_.ReadSecurity(*real, error);
}

// Checks what would make a real opening fail, in this order: missing parent, an existing entry
// when only a new one is wanted, then a folder or read-only file. A refusal is recorded here, a
// success by the PreviewFile when it is destroyed. Opening alone puts nothing in the overlay; the
// file appears with its first successful Write.
std::unique_ptr<WritableFile> RecordingFileSystem::PreviewOpen(const std::u16string& path, FileOpening how,
                                                               WriteMode mode, std::uint32_t& error) {
  const std::u16string norm = Norm(path);
  const std::u16string parent = ParentOf(norm);
  auto attributes = GetAttributes(norm);
  if (parent.empty() || !DirectoryExists(parent)) {
    error = kErrorPathNotFound;
  } else if (attributes && how == FileOpening::NewOnly) {
    error = kErrorAlreadyExists;
  } else if (attributes && (*attributes & (kAttrDirectory | kAttrReadOnly)) != 0 &&
             (*attributes & kAttrReparsePoint) == 0) {
    error = kErrorAccessDenied;
  } else {
    // What opening it would find: the entry that is there, or a new file.
    auto facts = InspectEntry(norm, error);
    if (!facts) facts = EntryFacts{norm, kAttrArchive, 1};
    // InspectEntry leaves an error behind for a file that does not exist yet, which is no failure
    // here.
    error = 0;
    return std::make_unique<PreviewFile>(*this, norm, mode, std::move(*facts), !attributes);
  }
  Record(ChangeKind::FileWritten, path, false);
  return nullptr;
}

// Moves a file over another by writing its content at the target and marking the source deleted.
// Unlike Rename, it accepts an existing target file and adds nothing to renames_. A folder as
// target is refused, unless it is a link.
bool RecordingFileSystem::PreviewMove(const std::u16string& from, const std::u16string& to, std::uint32_t& error) {
  auto bytes = FileExists(from) ? ReadWholeFile(from, error) : std::nullopt;
  auto target = GetAttributes(to);
  if (!bytes || (target && (*target & kAttrDirectory) != 0 && (*target & kAttrReparsePoint) == 0)) {
    if (bytes) error = kErrorAccessDenied;
    return Record(ChangeKind::Renamed, from, false, to);
  }
  const bool moved = WriteInOverlay(to, *bytes, error);
  // The source goes only after the write succeeded, so a refused move leaves it in place.
  if (moved) {
    const std::u16string real = *Resolve(from);
    written_.erase(Key(real));
    deleted_.insert(Key(real));
    listings_.clear();
  }
  return Record(ChangeKind::Renamed, from, moved, to);
}

// An existing folder counts as success and is not recorded, because nothing changes. A file of
// that name, or a missing parent, makes it fail with a record.
bool RecordingFileSystem::PreviewCreateFolder(const std::u16string& path) {
  if (DirectoryExists(path)) return true;
  const std::u16string norm = Norm(path);
  const std::u16string parent = ParentOf(norm);
  if (parent.empty() || !DirectoryExists(parent) || GetAttributes(norm)) {
    return Record(ChangeKind::FolderCreated, path, false);
  }
  // As in WriteInOverlay, the real path comes from the parent, since the folder itself may have
  // been deleted earlier in the preview.
  const std::u16string real = *Resolve(parent) + u"\\" + NameOf(norm);
  created_[Key(real)] = real;
  deleted_.erase(Key(real));
  listings_.clear();
  return Record(ChangeKind::FolderCreated, path, true);
}

// The order matters: attributes set during the preview win over the defaults of written files and
// created folders, and both win over kept listings and the machine. An empty result is how other
// methods learn that nothing is there.
std::optional<std::uint32_t> RecordingFileSystem::GetAttributes(const std::u16string& path) {
  if (!recorder_.Previewing()) return inner_.GetAttributes(path);
  auto real = Resolve(path);
  if (!real) return std::nullopt;
  if (auto a = attributes_.find(Key(*real)); a != attributes_.end()) return a->second;
  if (WrittenAt(*real)) return kAttrArchive;
  if (IsCreated(*real)) return kAttrDirectory;
  if (const FindData* kept = KeptFacts(*real)) return kept->attributes;
  return inner_.GetAttributes(*real);
}

bool RecordingFileSystem::SetAttributes(const std::u16string& path, std::uint32_t attributes) {
  if (!recorder_.Previewing()) {
    return Record(ChangeKind::AttributesSet, path, inner_.SetAttributes(path, attributes));
  }
  auto current = GetAttributes(path);
  if (!current) return Record(ChangeKind::AttributesSet, path, false);
  // Windows keeps what marks a folder or a link; "normal" clears the rest.
  const std::uint32_t kept = *current & (kAttrDirectory | kAttrReparsePoint);
  // Setting "normal" on a read-only folder leaves just the folder mark. On a plain file it leaves
  // zero, which becomes "normal", the value Windows uses for a file with no other attribute.
  std::uint32_t next = (attributes & ~kAttrNormal) | kept;
  if (next == 0) next = kAttrNormal;
  const std::u16string real = *Resolve(path);
  attributes_[Key(real)] = next;
  // Changing attributes neither adds nor removes an entry, so patching the kept listing is enough.
  Forget(real, false, next);
  return Record(ChangeKind::AttributesSet, path, true);
}

bool RecordingFileSystem::OpensForDelete(const std::u16string& path) {
  if (!recorder_.Previewing()) return inner_.OpensForDelete(path);
  auto real = Resolve(path);
  if (!real) return false;
  // What only the overlay holds, nobody else can have open.
  if (WrittenAt(*real) || IsCreated(*real)) return true;
  return inner_.OpensForDelete(*real);
}

// Walks the whole tree and stops at the first entry that does not open for deletion. Links are
// tested but not entered, so what lies behind them does not count. Dot entries are skipped, as
// following them would never end.
bool RecordingFileSystem::NothingHeldBelow(const std::u16string& folder) {
  for (const auto& entry : Listed(folder)) {
    if (platform::IsDotEntry(entry.name)) continue;
    const std::u16string path = Norm(folder) + u"\\" + entry.name;
    if (!OpensForDelete(path)) return false;
    const bool enters = (entry.attributes & kAttrDirectory) != 0 && (entry.attributes & kAttrReparsePoint) == 0;
    if (enters && !NothingHeldBelow(path)) return false;
  }
  return true;
}

bool RecordingFileSystem::RemoveFile(const std::u16string& path) {
  // Announced in both modes and before anything is removed, so the recorder hears of the deletion
  // while the file is still there.
  recorder_.AnnounceDeletion(ChangeKind::FileDeleted, path);
  if (!recorder_.Previewing()) return Record(ChangeKind::FileDeleted, path, inner_.RemoveFile(path));
  auto attributes = GetAttributes(path);
  // As DeleteFileW: no folders, no read-only files, none held open by
  // another program without delete sharing.
  if (!attributes || (*attributes & (kAttrDirectory | kAttrReadOnly)) != 0 || !OpensForDelete(path)) {
    return Record(ChangeKind::FileDeleted, path, false);
  }
  // Must be resolved before the key goes into deleted_, after which Resolve gives nothing for this
  // path. GetAttributes found the entry, so there is a value here.
  const std::u16string real = *Resolve(path);
  const std::u16string key = Key(real);
  deleted_.insert(key);
  // Content and attributes set earlier in the preview go too; otherwise a file written again at
  // this path would take over the old attributes.
  written_.erase(key);
  attributes_.erase(key);
  Forget(real, true);
  return Record(ChangeKind::FileDeleted, path, true);
}

bool RecordingFileSystem::RemoveEmptyDirectory(const std::u16string& path) {
  if (!recorder_.Previewing()) return Record(ChangeKind::FolderDeleted, path, inner_.RemoveEmptyDirectory(path));
  auto attributes = GetAttributes(path);
  if (!attributes || (*attributes & kAttrDirectory) == 0 || !OpensForDelete(path)) {
    return Record(ChangeKind::FolderDeleted, path, false);
  }
  // A link goes as a link, whatever its target holds.
  if ((*attributes & kAttrReparsePoint) == 0) {
    // Listed shows the folder as the preview has it, so a folder whose entries were all deleted in
    // the preview counts as empty.
    for (const auto& entry : Listed(path)) {
      if (!platform::IsDotEntry(entry.name)) return Record(ChangeKind::FolderDeleted, path, false);
    }
  }
  const std::u16string real = *Resolve(path);
  deleted_.insert(Key(real));
  created_.erase(Key(real));
  attributes_.erase(Key(real));
  Forget(real, true);
  return Record(ChangeKind::FolderDeleted, path, true);
}

// In a preview the entry stays where it is on the machine and only the pair of names is stored.
// The target must not exist and its parent must.
bool RecordingFileSystem::Rename(const std::u16string& from, const std::u16string& to) {
  if (!recorder_.Previewing()) return Record(ChangeKind::Renamed, from, inner_.Rename(from, to), to);
  const std::u16string target = Norm(to);
  const auto attributes = GetAttributes(from);
  // Windows refuses to move a folder while something in it is held open.
  const bool folder = attributes && (*attributes & kAttrDirectory) != 0 && (*attributes & kAttrReparsePoint) == 0;
  const bool possible = attributes.has_value() && !GetAttributes(target).has_value() && !ParentOf(target).empty() &&
                        DirectoryExists(ParentOf(target)) && OpensForDelete(from) &&
                        (!folder || NothingHeldBelow(from));
  if (possible) {
    // Appended last, as Resolve relies on the order in which renames were made. A whole folder
    // needs just this one pair, since paths below it are mapped by prefix.
    renames_.emplace_back(Norm(from), target);
    listings_.clear();
  }
  return Record(ChangeKind::Renamed, from, possible, to);
}

ShellOperationResult RecordingFileSystem::ShellDelete(const std::u16string& path, std::uint16_t flags) {
  recorder_.AnnounceDeletion(ChangeKind::TreeDeleted, path);
  if (!recorder_.Previewing()) {
    ShellOperationResult result = inner_.ShellDelete(path, flags);
    // The shell can return code zero although some operations were aborted, so both are checked
    // before the deletion counts as done.
    Record(ChangeKind::TreeDeleted, path, result.code == 0 && !result.anyOperationsAborted);
    return result;
  }
  if (!GetAttributes(path)) {
    Record(ChangeKind::TreeDeleted, path, false);
    return ShellOperationResult{static_cast<int>(kErrorFileNotFound), false};
  }
  // The shell takes whatever it can: a held entry stays, with the folders
  // that lead to it.
  const bool whole = DeleteTreeInOverlay(path);
  Record(ChangeKind::TreeDeleted, path, whole);
  return ShellOperationResult{whole ? 0 : static_cast<int>(kErrorAccessDenied), false};
}

// Works from the deepest entries up and returns whether all of the tree went. With "t\x\held" open
// elsewhere and "t\y" free, "y" is deleted while "held", "x" and "t" stay, and the result is
// false. A path that shows nothing counts as gone.
bool RecordingFileSystem::DeleteTreeInOverlay(const std::u16string& path) {
  auto attributes = GetAttributes(path);
  if (!attributes) return true;
  bool whole = true;
  if ((*attributes & kAttrDirectory) != 0 && (*attributes & kAttrReparsePoint) == 0) {
    for (const auto& entry : Listed(path)) {
      // A failure does not end the loop, so the entries after it are still tried. The join order
      // also matters: the recursive call must run even when whole is already false.
      if (!platform::IsDotEntry(entry.name) && !DeleteTreeInOverlay(Norm(path) + u"\\" + entry.name)) whole = false;
    }
  }
  // A folder that still holds something must stay, because marking it deleted would hide the held
  // entry below it as well.
  if (!whole || !OpensForDelete(path)) return false;
  const std::u16string real = *Resolve(path);
  const std::u16string key = Key(real);
  deleted_.insert(key);
  created_.erase(key);
  written_.erase(key);
  attributes_.erase(key);
  Forget(real, true);
  return true;
}

}  // namespace platform::recording
