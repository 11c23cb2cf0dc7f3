#pragma once
// The hold an administrator places on a folder: a file named fbsweep.hold
// (any letter case) directly in a folder keeps the run away from that
// folder and everything beneath it. One directly in a Program Files root's
// "Firebird" folder thus holds every installation there. A hold counts only
// where its owner is an account the program check trusts to change the
// folder (SYSTEM, Administrators, TrustedInstaller, the run's own account,
// an administrator whose token is never split): a hold any user could drop
// would let any user keep an old server on the machine.
#include <optional>
#include <string>
#include <vector>

inline constexpr const char16_t* kHoldFileName = u"fbsweep.hold";

// A folder the run leaves entirely alone, and the trusted hold that keeps it.
struct HeldFolder {
  std::u16string folder;    // as the run names it
  std::u16string holdFile;  // in the folder, in one above it or in one beneath it
  std::u16string owner;     // the hold file's owner (a SID)
};

// A hold file that does not count: its owner is not trusted, or could not
// be read (then nothing), or it is a link or a file with more than one name.
struct IgnoredHold {
  std::u16string folder;  // the folder it lies in, which it would hold
  std::u16string holdFile;
  std::optional<std::u16string> owner;
};

// A folder whose look for a hold could not be completed: a place where a
// hold would count for it exists but could not be listed, or the search
// itself failed there. What the search could not see may be a hold, so the
// run leaves the folder as alone as a held one.
struct HoldLookFailure {
  std::u16string folder;  // as the run names it
  std::u16string place;   // the first place that could not be looked at
};

struct FolderHolds {
  std::vector<HeldFolder> held;
  std::vector<IgnoredHold> ignored;
  std::vector<HoldLookFailure> lookFailed;  // never a folder that is also held
  // Whether `folder` is held, spelled as it was passed.
  bool Holds(const std::u16string& folder) const;
  // Whether the look for `folder`'s hold could not be completed.
  bool LookFailed(const std::u16string& folder) const;
};

// Which of `folders` (each spelled as the run names it) a trusted hold
// keeps: one in the folder itself, in any folder above it, or in any folder
// beneath it (a run that removed the folder would take the held one inside
// with it). Links are not entered. Every untrusted hold met is listed once as
// ignored.
//
// It fails closed: a folder not held whose look met a place that exists but
// could not be listed, or in which the search itself failed, is listed in
// `lookFailed`; a place that does not exist holds nothing. A hold file whose
// owner or names cannot be read is ignored, not a failed look: any user could
// make a file nobody else may read, and no such file may hold. It throws only
// when not even the folders it missed can be listed (out of memory), before
// the run changes anything.
FolderHolds FindFolderHolds(const std::vector<std::u16string>& folders);
