#include "index/pager.h"

#include <algorithm>
#include <cstring>

#include "index/ntx_error.h"

namespace rankfreq::index {

namespace {
constexpr int kInitialBuffers = 1024;
// Pages read at once by a miss near the previous read (at most kNearPages,
// two windows, before or after where it ended).
constexpr int kReadAheadPages = 128;
constexpr uint64_t kNearPages = 2 * kReadAheadPages;
constexpr int kGrowBuffers = 4;
}  // namespace

Pager::Pager(std::string fileName, io::File file)
    : fileName_(std::move(fileName)),
      file_(std::move(file)),
      dropBehind_(file_.descriptor(), io::DropBehind::Kind::Reader) {
  for (int i = 0; i < kInitialBuffers; ++i) {
    buffers_.push_back(std::make_unique<CachedPage>());
    listAsOldest(buffers_.back().get());
  }
}

Pager::~Pager() { dropReadAhead(); }

void Pager::unlist(CachedPage* page) {
  if (!page->listed_) return;
  (page->older_ != nullptr ? page->older_->newer_ : oldest_) = page->newer_;
  (page->newer_ != nullptr ? page->newer_->older_ : newest_) = page->older_;
  page->older_ = page->newer_ = nullptr;
  page->listed_ = false;
}

void Pager::listAsNewest(CachedPage* page) {
  unlist(page);
  page->older_ = newest_;
  (newest_ != nullptr ? newest_->newer_ : oldest_) = page;
  newest_ = page;
  page->listed_ = true;
}

void Pager::listAsOldest(CachedPage* page) {
  unlist(page);
  page->newer_ = oldest_;
  (oldest_ != nullptr ? oldest_->older_ : newest_) = page;
  oldest_ = page;
  page->listed_ = true;
}

CachedPage* Pager::freeBuffer() {
  if (CachedPage* reused = oldest_) {
    unlist(reused);
    if (reused->ref() != 0) byRef_.erase(reused->ref());
    reused->empty();
    return reused;
  }
  for (int i = 0; i < kGrowBuffers; ++i) {
    buffers_.push_back(std::make_unique<CachedPage>());
    if (i > 0) listAsOldest(buffers_.back().get());
  }
  return buffers_[buffers_.size() - kGrowBuffers].get();
}

CachedPage* Pager::load(uint32_t ref) {
  CachedPage* page = freeBuffer();
  page->pins_ = 1;  // not reused while the read-ahead takes buffers
  if (!readFromDisk(page, offsetOf(ref))) {
    discard(page);
    return nullptr;
  }
  return page;
}

void Pager::discard(CachedPage* page) {
  page->pins_ = 0;
  listAsOldest(page);
}

CachedPage* Pager::create(uint32_t ref) {
  CachedPage* page = freeBuffer();
  page->hold(ref, true);
  page->pins_ = 1;
  byRef_.put(ref, page);
  return page;
}

bool Pager::readFromDisk(CachedPage* page, uint64_t offset) {
  auto readAlone = [&] {
    if (file_.readAt(page->bytes(), kPageSize, int64_t(offset)) != int64_t(kPageSize)) return false;
    lastReadEnd_ = offset + kPageSize;
    return true;
  };
  constexpr uint64_t kWindowBytes = uint64_t(kReadAheadPages) * kPageSize;
  const bool near = !shared_ && lastReadEnd_ != 0 && offset + kNearPages * kPageSize >= lastReadEnd_ &&
                    offset < lastReadEnd_ + kNearPages * kPageSize;
  if (!near) return readAlone();
  // The aligned window holding the page: a tree built bottom-up puts a
  // parent just after its children, so a walk that descends into the next
  // subtree meets its pages in falling offsets, all in the window.
  const uint64_t window = offset / kWindowBytes * kWindowBytes;
  const int wanted = int((offset - window) / kPageSize);
  readAhead_.resize(kWindowBytes);
  int64_t got = 0;
  if (takeReadAhead(int64_t(window))) {
    std::swap(readAhead_, nextWindow_);
    got = nextRead_.result;
  }
  // A window the kernel could not read far enough is read here; a page the
  // file does not hold whole is read alone, which reports.
  const int64_t needed = int64_t(wanted + 1) * int64_t(kPageSize);
  if (got < needed) got = file_.readAt(readAhead_.data(), readAhead_.size(), int64_t(window));
  if (got < needed) return readAlone();
  std::memcpy(page->bytes(), readAhead_.data() + size_t(wanted) * kPageSize, kPageSize);
  const int pages = int(got / int64_t(kPageSize));
  lastReadEnd_ = window + uint64_t(pages) * kPageSize;
  // The other pages not cached yet (a cached copy may be newer than the
  // file; offset 0 is the header) go into the oldest reusable buffers,
  // found in one pass.
  aheadSlots_.clear();
  for (int i = 0; i < pages; ++i) {
    const uint64_t at = window + uint64_t(i) * kPageSize;
    if (i != wanted && at != 0 && !byRef_.contains(refOf(at))) aheadSlots_.push_back(i);
  }
  reusable_.clear();
  for (CachedPage* b = oldest_; b != nullptr && reusable_.size() < aheadSlots_.size(); b = b->newer_)
    reusable_.push_back(b);
  for (size_t k = 0; k < reusable_.size(); ++k) {
    CachedPage* ahead = reusable_[k];
    if (ahead->ref() != 0) byRef_.erase(ahead->ref());
    const int i = aheadSlots_[k];
    std::memcpy(ahead->bytes(), readAhead_.data() + size_t(i) * kPageSize, kPageSize);
    ahead->hold(refOf(window + uint64_t(i) * kPageSize), false);
    listAsNewest(ahead);
    byRef_.put(ahead->ref(), ahead);
  }
  if (got == int64_t(readAhead_.size())) startReadAhead(lastReadEnd_);
  dropBehind_.reached(window);
  return true;
}

bool Pager::takeReadAhead(int64_t window) {
  if (!nextUnderWay_ || nextRead_.offset != window) return false;
  // The kernel's thread may be busy with the walk's record reads: a window
  // it has not read yet is read by the caller instead of waited for. The
  // read stays under way, into its own buffer, until the next one starts.
  io::BatchIo* batches = io::BatchIo::instance();
  if (batches == nullptr || !batches->completed(&nextRead_, 1)) return false;
  nextUnderWay_ = false;
  return true;
}

void Pager::startReadAhead(uint64_t offset) {
  io::BatchIo* batches = io::BatchIo::instance();
  if (batches == nullptr) return;
  // A read the kernel's thread has still not done holds the buffer: none is
  // started, and the walk reads the next window itself.
  if (nextUnderWay_ && !batches->completed(&nextRead_, 1)) return;
  nextUnderWay_ = false;
  nextWindow_.resize(size_t(kReadAheadPages) * kPageSize);
  nextRead_ = {.fd = file_.descriptor(),
               .data = nextWindow_.data(),
               .length = uint32_t(nextWindow_.size()),
               .offset = int64_t(offset)};
  nextUnderWay_ = batches->startReads(&nextRead_, 1);
}

void Pager::dropReadAhead() {
  if (!nextUnderWay_) return;
  nextUnderWay_ = false;
  io::BatchIo* batches = io::BatchIo::instance();
  if (batches == nullptr || !batches->await(&nextRead_, 1)) nextRead_.result = -1;
}

void Pager::unpin(CachedPage* page) {
  if (page->pins_ <= 0) indexInternalError(9101, "index page released more often than pinned");
  if (--page->pins_ == 0 && !page->changed_) listAsNewest(page);
}

void Pager::dropAll() {
  dropReadAhead();
  for (auto& b : buffers_) {
    if (b->pinned()) indexInternalError(9102, "pinned index page dropped");
    b->empty();
    listAsOldest(b.get());
  }
  byRef_.clear();
}

bool Pager::writeChanged() {
  dropReadAhead();
  bool ok = true;
  std::vector<CachedPage*> dirty;
  for (auto& b : buffers_)
    if (b->changed()) dirty.push_back(b.get());
  std::sort(dirty.begin(), dirty.end(), [](const CachedPage* a, const CachedPage* b) { return a->ref() < b->ref(); });
  for (CachedPage* page : dirty) {
    if (file_.writeAt(page->bytes(), kPageSize, int64_t(offsetOf(page->ref()))) != int64_t(kPageSize)) {
      raiseIndexError({.genCode = runtime::GenericCode::Write,
                       .subCode = NtxSubCode::Write,
                       .fileName = fileName_,
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
      ok = false;
    }
    page->changed_ = false;
    if (!page->pinned()) listAsNewest(page);
  }
  return ok;
}

}  // namespace rankfreq::index
