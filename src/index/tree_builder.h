// Bottom-up B-tree build from entries that arrive in key order.
//
// One page per level is under construction. A full page is finished when the
// next entry arrives: it gets the next offset at the end of the file, and the
// entry goes one level up as a separator with that page as its child. Pages
// are finished in offset order and written in batches of up to 512 contiguous
// pages. Up to eight batches wait for the worker, which writes them in order
// while the next ones fill, so a slow stretch of writing (the pages of a large
// file can be slow to come by) and a slow stretch of the merge even each other
// out. A write that fails stops the worker; the main thread reports it, as it
// would have with one thread, and the build goes on with the batches after
// it. Batches handed over are written even when the build is abandoned (one
// thread would have written each at once), unless a failure stopped the
// worker. A large file is written back and dropped from the page cache as
// the writes pass (table/drop_behind.h). At the end the open pages are
// finished bottom-up, the topmost is the root, and the right edge is
// repaired so that every non-root page holds at least half a page of keys
// (only the pages of the rightmost path can be short, and each is refilled
// from its left sibling through the parent).
//
// A file whose references are byte offsets never passes 4,294,967,295
// bytes (the references are 32 bits wide); one with large-file references
// (page numbers) never holds a page number past 32 bits. Creation predicts
// the size before the first page is written and picks page numbers when
// byte offsets would not reach the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/ntx_format.h"
#include "io/background_job.h"
#include "io/drop_behind.h"
#include "io/file_io.h"

namespace rankfreq::index {

class TreeBuilder {
 public:
  // `firstOffset` is where the first finished page goes (the file size).
  TreeBuilder(io::File& file, std::string fileName, const PageGeometry& geometry, uint64_t firstOffset,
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
    Level() = default;
    Level(const Level&) = delete;  // the role pointers point into it
    Level& operator=(const Level&) = delete;
    bool open = false;
    // Three buffers that change roles as pages are finished, so keeping the
    // two most recent pages costs no copy. `page` is being filled; `last`
    // and `previous` are the two most recently finished pages of the level:
    // after the build, the rightmost page and its left sibling, which the
    // repair may change.
    uint8_t buffers[3][kPageSize];
    uint8_t* page = buffers[0];
    uint8_t* last = buffers[1];
    uint8_t* previous = buffers[2];
    uint64_t lastOffset = 0;
    uint64_t previousOffset = 0;
    int finished = 0;
  };

  uint32_t refOf(uint64_t offset) const { return largeFile_ ? uint32_t(offset / kPageSize) : uint32_t(offset); }
  struct Batch {
    std::unique_ptr<uint8_t[]> data;
    uint64_t offset = 0;
    size_t bytes = 0;
  };

  bool finishPage(int level, uint32_t& ref);
  Batch& slot(size_t i) { return batches_[(first_ + i) % batches_.size()]; }
  // Queues the filling batch and keeps the worker busy; waits for it only
  // when every buffer is queued.
  void flushBatch();
  void startWriting();
  bool write(const Batch& batch);
  // Waits for the worker's run and takes the batches it wrote off the queue;
  // a failure is reported (the build goes on).
  void settleWriting();
  void retire(bool failed);
  // Writes every queued batch and waits until they are on file.
  void drain();
  void repairRightEdge(int top);

  io::File& file_;
  std::string fileName_;
  PageGeometry geo_;
  bool largeFile_;
  uint64_t nextOffset_;
  std::vector<std::unique_ptr<Level>> levels_;
  // A ring of buffers: queued_ batches from first_ on wait for or are with
  // the worker (its run takes those queued when it starts); the one after
  // them fills.
  int batchLimit_;  // pages a batch holds
  std::vector<Batch> batches_;
  size_t first_ = 0;
  size_t queued_ = 0;
  size_t written_ = 0;    // of the run, set by the worker
  bool retired_ = true;   // the run's batches are off the queue
  bool stopped_ = false;  // a failure stopped the worker and was not got past
  uint64_t batchOffset_ = 0;
  int batchPages_ = 0;
  bool tooLarge_ = false;
  io::DropBehind dropBehind_;  // the worker's, or the destructor's once it stopped
  // Last member: the worker stops before the buffers go.
  io::BackgroundJob job_;
};

// Largest file whose references may be byte offsets: kMaxFileBytes. Tests
// lower it (0 restores it) to show the switch to page numbers on small files.
uint64_t byteOffsetLimit();
void setByteOffsetLimitForTesting(uint64_t bytes);

// Whether a file holding a page at `offset` would pass the largest size its
// references can address.
bool pageWouldPassLimit(uint64_t offset, bool largeFile);

// Size in bytes (header page included) of the single-order file that a
// bottom-up build of `keys` entries writes, with `capacity` keys a page.
uint64_t predictedIndexBytes(uint64_t keys, int capacity);

// Raises the error for an index file that cannot grow any further.
void raiseFileTooLarge(const std::string& fileName);

}  // namespace rankfreq::index
