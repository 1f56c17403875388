// Bottom-up B-tree build from entries that arrive in key order.
//
// One page per level is under construction. A full page is finished when the
// next entry arrives: it gets the next offset at the end of the file, and the
// entry goes one level up as a separator with that page as its child. Pages
// are finished in offset order and written in batches of up to 64 contiguous
// pages. At the end the open pages are finished bottom-up, the topmost is the
// root, and the right edge is repaired so that every non-root page holds at
// least half a page of keys (only the pages of the rightmost path can be
// short, and each is refilled from its left sibling through the parent).
//
// The file is never allowed to pass 4,294,967,295 bytes: byte-offset page
// references are 32 bits wide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/ntx_format.h"
#include "table/file_io.h"

namespace rankfreq::index {

class TreeBuilder {
 public:
  // `firstOffset` is where the first finished page goes (the file size).
  TreeBuilder(table::File& file, std::string fileName, const PageGeometry& geometry, uint64_t firstOffset,
              bool largeFile);
  ~TreeBuilder();

  // Appends the next entry in key order; false when the file would become too
  // large (the error was raised).
  bool add(const uint8_t* key, uint32_t record);
  // Finishes the tree; false on a failure (raised). `rootRef` is the root's
  // reference as stored in the header.
  bool finish(uint32_t& rootRef);
  // Offset of the next page after the build (the file size).
  uint64_t endOffset() const { return nextOffset_; }

 private:
  struct Level {
    bool open = false;
    uint8_t page[kPageSize];
    // The two most recently finished pages of the level: after the build,
    // the rightmost page and its left sibling, which the repair may change.
    uint8_t last[kPageSize];
    uint8_t previous[kPageSize];
    uint64_t lastOffset = 0;
    uint64_t previousOffset = 0;
    int finished = 0;
  };

  uint32_t refOf(uint64_t offset) const { return largeFile_ ? uint32_t(offset / kPageSize) : uint32_t(offset); }
  bool finishPage(int level, uint32_t& ref);
  void flushBatch();
  void repairRightEdge(int top);

  table::File& file_;
  std::string fileName_;
  PageGeometry geo_;
  bool largeFile_;
  uint64_t nextOffset_;
  std::vector<std::unique_ptr<Level>> levels_;
  std::unique_ptr<uint8_t[]> batch_;
  uint64_t batchOffset_ = 0;
  int batchPages_ = 0;
  bool tooLarge_ = false;
};

// Whether a file holding a page at `offset` would pass the largest size a
// byte-offset reference can address.
inline bool pageWouldPassLimit(uint64_t offset) { return offset + kPageSize > kMaxFileBytes; }

// Raises the error for an index file that cannot grow any further.
void raiseFileTooLarge(const std::string& fileName);

}  // namespace rankfreq::index
