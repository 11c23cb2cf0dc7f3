#pragma once
// A directory search over entries already gathered: what a layer that puts
// a listing together itself (the fake Windows, the preview's overlay) hands
// back in place of a real search.
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

class ListedSearch final : public DirectorySearch {
 public:
  explicit ListedSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
  bool Next(FindData& entry) override {
    if (next_ >= entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }

 private:
  std::vector<FindData> entries_;
  size_t next_ = 0;
};

}  // namespace platform
