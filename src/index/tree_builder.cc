#include "index/tree_builder.h"

#include <cstring>

#include "index/ntx_error.h"
#include "index/tree_ops.h"
#include "io/test_settings.h"

namespace rankfreq::index {

namespace {
constexpr int kBatchPages = 512;
constexpr size_t kBatchBuffers = 8;
uint64_t offsetLimit = kMaxFileBytes;
}  // namespace

uint64_t byteOffsetLimit() { return offsetLimit; }
void setByteOffsetLimitForTesting(uint64_t bytes) { offsetLimit = bytes == 0 ? kMaxFileBytes : bytes; }

bool pageWouldPassLimit(uint64_t offset, bool largeFile) {
  if (largeFile) return offset / kPageSize > 0xFFFFFFFFull;
  return offset + kPageSize > offsetLimit;
}

// Each level keeps every (capacity + 1)-th entry it receives as a separator
// for the level above and finishes a page before it; the last page of every
// level that received an entry is finished at the end, empty or not.
uint64_t predictedIndexBytes(uint64_t keys, int capacity) {
  uint64_t pages = 0;
  for (uint64_t entries = keys;;) {
    uint64_t up = entries / uint64_t(capacity + 1);
    pages += up + 1;
    if (up == 0) break;
    entries = up;
  }
  return (pages + 1) * kPageSize;
}

void raiseFileTooLarge(const std::string& fileName) {
  // File size limit exceeded (EFBIG) in the user-visible numbering.
  raiseIndexError({.genCode = runtime::GenericCode::Write,
                   .subCode = NtxSubCode::Write,
                   .fileName = fileName,
                   .osCode = 223,
                   .description = "Index file would exceed 4294967295 bytes"});
}

TreeBuilder::TreeBuilder(io::File& file, std::string fileName, const PageGeometry& geometry, uint64_t firstOffset,
                         bool largeFile)
    : file_(file),
      fileName_(std::move(fileName)),
      geo_(geometry),
      largeFile_(largeFile),
      nextOffset_(firstOffset),
      batchLimit_(io::testSettings().treeBatchPages != 0 ? io::testSettings().treeBatchPages : kBatchPages),
      batches_(kBatchBuffers),
      dropBehind_(file.descriptor(), io::DropBehind::Kind::Writer) {
  for (Batch& b : batches_) b.data.reset(new uint8_t[size_t(batchLimit_) * kPageSize]);
}

TreeBuilder::~TreeBuilder() {
  // An abandoned build: what was handed over still reaches the file, as it
  // would have with one thread; nothing is reported any more.
  if (!retired_) {
    if (!job_.abandon()) return;
    retire(false);
  }
  if (stopped_) return;
  for (; queued_ > 0; first_ = (first_ + 1) % batches_.size(), --queued_)
    if (!write(slot(0))) return;
}

void TreeBuilder::flushBatch() {
  if (batchPages_ == 0) return;
  Batch& filled = slot(queued_);
  filled.offset = batchOffset_;
  filled.bytes = size_t(batchPages_) * kPageSize;
  batchPages_ = 0;
  ++queued_;
  if (!retired_) {
    if (queued_ < batches_.size() && job_.busy()) return;
    settleWriting();
  }
  if (queued_ > 0) startWriting();
}

void TreeBuilder::startWriting() {
  written_ = 0;
  retired_ = false;
  job_.start(
      [this, count = queued_] {
        // Touches only the batches of this run; the file layer keeps its
        // error code per thread.
        for (size_t i = 0; i < count; ++i) {
          if (!write(slot(i))) return std::optional<int>(io::lastFileError());
          written_ = i + 1;
        }
        return std::optional<int>();
      },
      [this](int code) {
        retire(true);
        stopped_ = true;
        raiseIndexError({.genCode = runtime::GenericCode::Write,
                         .subCode = NtxSubCode::Write,
                         .fileName = fileName_,
                         .osCode = code,
                         .flags = runtime::ErrorFlag::CanDefault});
        stopped_ = false;
        return true;  // the build goes on
      });
}

bool TreeBuilder::write(const Batch& batch) {
  if (file_.writeAt(batch.data.get(), batch.bytes, int64_t(batch.offset)) != int64_t(batch.bytes)) return false;
  dropBehind_.wrote(batch.offset, batch.bytes);
  return true;
}

void TreeBuilder::settleWriting() {
  job_.settle();
  if (!retired_) retire(false);
}

// The batches the run wrote leave the queue, and the one that failed with
// them: one thread would not have written it again either.
void TreeBuilder::retire(bool failed) {
  const size_t done = written_ + (failed ? 1 : 0);
  first_ = (first_ + done) % batches_.size();
  queued_ -= done;
  retired_ = true;
}

void TreeBuilder::drain() {
  flushBatch();
  while (!retired_ || queued_ > 0) {
    if (!retired_) settleWriting();
    if (queued_ > 0) startWriting();
  }
}

bool TreeBuilder::finishPage(int level, uint32_t& ref) {
  if (pageWouldPassLimit(nextOffset_, largeFile_)) {
    if (!tooLarge_) raiseFileTooLarge(fileName_);
    tooLarge_ = true;
    return false;
  }
  Level& L = *levels_[size_t(level)];
  uint64_t offset = nextOffset_;
  nextOffset_ += kPageSize;
  if (batchPages_ > 0 && (offset != batchOffset_ + uint64_t(batchPages_) * kPageSize || batchPages_ == batchLimit_))
    flushBatch();
  if (batchPages_ == 0) batchOffset_ = offset;
  std::memcpy(slot(queued_).data.get() + size_t(batchPages_) * kPageSize, L.page, kPageSize);
  ++batchPages_;
  uint8_t* const free = L.previous;
  L.previous = L.last;
  L.previousOffset = L.lastOffset;
  L.last = L.page;
  L.lastOffset = offset;
  L.page = free;
  ++L.finished;
  ref = refOf(offset);
  return true;
}

bool TreeBuilder::add(const uint8_t* key, uint32_t record) {
  uint32_t child = 0;
  int level = 0;
  for (;;) {
    if (size_t(level) == levels_.size()) {
      if (level == kMaxLevels) indexInternalError(9311, "index tree deeper than 32 levels");
      levels_.push_back(std::make_unique<Level>());
    }
    Level& L = *levels_[size_t(level)];
    PageView page(L.page, geo_);
    if (!L.open) {
      page.layoutFresh();
      L.open = true;
    }
    if (!page.full()) break;
    page.setChild(page.count(), child);
    if (!finishPage(level, child)) return false;
    PageView(L.page, geo_).layoutFresh();
    ++level;
  }
  PageView page(levels_[size_t(level)]->page, geo_);
  int n = page.count();
  page.setRecordAndKey(n, record, key);
  page.setChild(n, child);
  page.setCount(n + 1);
  return true;
}

bool TreeBuilder::finish(uint32_t& rootRef) {
  if (levels_.empty()) levels_.push_back(std::make_unique<Level>());
  Level& bottom = *levels_[0];
  if (!bottom.open) {
    PageView(bottom.page, geo_).layoutFresh();
    bottom.open = true;
  }
  int top = int(levels_.size()) - 1;
  uint32_t below = 0;
  for (int level = 0; level <= top; ++level) {
    Level& L = *levels_[size_t(level)];
    PageView page(L.page, geo_);
    // The slots the last page leaves unused hold what the page before it
    // held there, as when one buffer served every page of a level.
    if (L.finished > 0) {
      const size_t from = PageView(L.page, geo_).offsetOf(page.count());
      std::memcpy(L.page + from, L.last + from, kPageSize - from);
    }
    page.setChild(page.count(), below);
    if (!finishPage(level, below)) return false;
  }
  drain();
  rootRef = below;
  repairRightEdge(top);
  return true;
}

void TreeBuilder::repairRightEdge(int top) {
  bool shortPage = false;
  for (int level = 0; level < top; ++level)
    if (PageView(levels_[size_t(level)]->last, geo_).count() < geo_.half) shortPage = true;
  if (!shortPage) return;
  for (int level = top; level > 0; --level) {
    Level& up = *levels_[size_t(level)];
    Level& down = *levels_[size_t(level - 1)];
    PageView parent(up.last, geo_);
    int n = parent.count();
    if (n == 0) continue;
    PageView right(down.last, geo_);
    if (right.count() >= geo_.half) continue;
    PageView left(down.previous, geo_);
    balanceSiblings(parent, n - 1, left, right);
    // The three pages were written already; write them again in place.
    const std::pair<const uint8_t*, uint64_t> changed[] = {
        {up.last, up.lastOffset}, {down.previous, down.previousOffset}, {down.last, down.lastOffset}};
    for (const auto& [data, offset] : changed) {
      if (file_.writeAt(data, kPageSize, int64_t(offset)) != int64_t(kPageSize))
        raiseIndexError({.genCode = runtime::GenericCode::Write,
                         .subCode = NtxSubCode::Write,
                         .fileName = fileName_,
                         .osCode = io::lastFileError(),
                         .flags = runtime::ErrorFlag::CanDefault});
    }
  }
}

}  // namespace rankfreq::index
