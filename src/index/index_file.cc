#include "index/index_file.h"

#include <algorithm>
#include <cstring>

#include "index/ntx_error.h"
#include "index/order_name.h"
#include "index/tree_builder.h"

namespace rankfreq::index {

namespace {
constexpr int kInitialBuffers = 1024;
// Pages read at once by a miss near the previous read (at most kNearPages,
// two windows, before or after where it ended).
constexpr int kReadAheadPages = 128;
constexpr uint64_t kNearPages = 2 * kReadAheadPages;
constexpr int kGrowBuffers = 4;

NtxHeader headerOf(const IndexOrder& order, const IndexFile& file) {
  NtxHeader h;
  h.kindFlags = order.kindFlags;
  h.updateCount = file.multiOrder ? 0 : uint16_t(file.updateCount);
  h.rootPage = order.rootPage;
  h.freePage = file.multiOrder ? 0 : file.freeHead;
  h.keyWidth = uint16_t(order.format.width);
  h.keyDecimals = uint16_t(order.format.decimals);
  h.pageCapacity = uint16_t(order.geometry.capacity);
  h.keyText = order.keyText;
  h.conditionText = order.conditionText;
  if (order.nameGiven) h.orderName = order.name;
  h.unique = order.unique;
  h.descending = !order.ascending;
  h.custom = order.custom;
  return h;
}

void applyHeader(const NtxHeader& h, IndexOrder& order) {
  order.kindFlags = h.kindFlags;
  order.rootPage = h.rootPage;
  order.format.width = h.keyWidth;
  order.format.decimals = h.keyDecimals;
  order.geometry = PageGeometry::forStored(h.keyWidth, h.pageCapacity);
  order.keyText = h.keyText;
  order.conditionText = h.conditionText;
  order.unique = h.unique;
  order.ascending = !h.descending;
  order.custom = h.custom;
  order.partial = (h.kindFlags & kind::kPartial) != 0;
  order.recordOrdering = (h.kindFlags & kind::kRecordOrdering) != 0;
  order.changesOnly = (h.kindFlags & kind::kChangesOnly) != 0;
}

}  // namespace

int IndexOrder::compare(const uint8_t* a, const uint8_t* b, int length) const {
  int c = std::memcmp(a, b, size_t(length));
  return ascending ? c : -c;
}

IndexFile::IndexFile(std::string fileName, io::File file)
    : fileName_(std::move(fileName)),
      file_(std::move(file)),
      dropBehind_(file_.descriptor(), io::DropBehind::Kind::Reader) {
  for (int i = 0; i < kInitialBuffers; ++i) {
    buffers_.push_back(std::make_unique<CachedPage>());
    listAsOldest(buffers_.back().get());
  }
}

IndexFile::~IndexFile() { dropReadAhead(); }

void IndexFile::reset() {
  dropCache();
  updateCount = 0;
  freeHead = 0;
  nextPage = 0;
  changed = true;
  fullHeader = true;
}

bool IndexFile::readHeader() {
  uint8_t page[kPageSize];
  int64_t got = file_.readAt(page, kPageSize, 0);
  if (got != int64_t(kPageSize)) {
    raiseIndexError({.genCode = runtime::GenericCode::Read,
                     .subCode = sub::kRead,
                     .fileName = fileName_,
                     .osCode = io::lastFileError()});
    return false;
  }
  orders.clear();
  if (isDirectoryPage(page)) {
    NtxDirectory dir;
    if (!decodeDirectory(page, dir)) return false;
    multiOrder = true;
    largeFile = (dir.kindFlags & kind::kLargeFile) != 0;
    updateCount = dir.updateCount;
    freeHead = dir.freePage;
    nextPage = dir.nextPage;
    for (int i = 0; i < dir.orderCount; ++i) {
      uint8_t orderPage[kPageSize];
      uint32_t ref = dir.orders[i].headerPage;
      NtxHeader h;
      if (ref == 0 || file_.readAt(orderPage, kPageSize, int64_t(offsetOf(ref))) != int64_t(kPageSize) ||
          !decodeHeader(orderPage, h))
        return false;
      auto order = std::make_unique<IndexOrder>();
      order->file = this;
      applyHeader(h, *order);
      order->headerPage = ref;
      order->name = orderNameOf(h.orderName.empty() ? dir.orders[i].name : h.orderName);
      order->nameGiven = true;
      orders.push_back(std::move(order));
    }
    return true;
  }
  NtxHeader h;
  if (!decodeHeader(page, h)) return false;
  multiOrder = false;
  largeFile = (h.kindFlags & kind::kLargeFile) != 0;
  updateCount = h.updateCount;
  freeHead = h.freePage;
  nextPage = 0;
  auto order = std::make_unique<IndexOrder>();
  order->file = this;
  applyHeader(h, *order);
  order->nameGiven = !h.orderName.empty();
  order->name = orderNameOf(order->nameGiven ? h.orderName : io::baseName(fileName_));
  orders.push_back(std::move(order));
  return true;
}

// ---- page cache --------------------------------------------------------

void IndexFile::unlist(CachedPage* page) {
  if (!page->listed) return;
  (page->older != nullptr ? page->older->newer : oldest_) = page->newer;
  (page->newer != nullptr ? page->newer->older : newest_) = page->older;
  page->older = page->newer = nullptr;
  page->listed = false;
}

void IndexFile::listAsNewest(CachedPage* page) {
  unlist(page);
  page->older = newest_;
  (newest_ != nullptr ? newest_->newer : oldest_) = page;
  newest_ = page;
  page->listed = true;
}

void IndexFile::listAsOldest(CachedPage* page) {
  unlist(page);
  page->newer = oldest_;
  (oldest_ != nullptr ? oldest_->older : newest_) = page;
  oldest_ = page;
  page->listed = true;
}

CachedPage* IndexFile::freeBuffer() {
  if (CachedPage* reused = oldest_) {
    unlist(reused);
    if (reused->ref != 0) byRef_.erase(reused->ref);
    reused->ref = 0;
    return reused;
  }
  for (int i = 0; i < kGrowBuffers; ++i) {
    buffers_.push_back(std::make_unique<CachedPage>());
    if (i > 0) listAsOldest(buffers_.back().get());
  }
  return buffers_[buffers_.size() - kGrowBuffers].get();
}

void IndexFile::raiseCorruption() {
  if (quiet_) return;
  raiseIndexError({.genCode = runtime::GenericCode::Corruption,
                   .subCode = sub::kCorruption,
                   .fileName = fileName_,
                   .flags = runtime::ErrorFlag::CanDefault});
}

CachedPage* IndexFile::pin(uint32_t ref, const PageGeometry* geometry) {
  if (CachedPage* page = byRef_.find(ref)) {
    if (geometry != nullptr && !page->checked) {
      if (!PageView(page->data, *geometry).wellFormed()) {
        raiseCorruption();
        return nullptr;
      }
      page->checked = true;
    }
    if (page->pins++ == 0) unlist(page);
    return page;
  }
  if (geometry != nullptr && (ref == 0 || offsetOf(ref) % kPageSize != 0)) {
    raiseCorruption();
    return nullptr;
  }
  CachedPage* page = freeBuffer();
  page->pins = 1;  // not reused while the read-ahead takes buffers
  if (!readFromDisk(page, offsetOf(ref))) {
    page->pins = 0;
    listAsOldest(page);
    if (!quiet_)
      raiseIndexError({.genCode = runtime::GenericCode::Read,
                       .subCode = sub::kRead,
                       .fileName = fileName_,
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
    return nullptr;
  }
  if (geometry != nullptr && !PageView(page->data, *geometry).wellFormed()) {
    page->pins = 0;
    listAsOldest(page);
    raiseCorruption();
    return nullptr;
  }
  page->ref = ref;
  page->changed = false;
  page->checked = geometry != nullptr;
  byRef_.put(ref, page);
  return page;
}

bool IndexFile::readFromDisk(CachedPage* page, uint64_t offset) {
  auto readAlone = [&] {
    if (file_.readAt(page->data, kPageSize, int64_t(offset)) != int64_t(kPageSize)) return false;
    lastReadEnd_ = offset + kPageSize;
    return true;
  };
  constexpr uint64_t kWindowBytes = uint64_t(kReadAheadPages) * kPageSize;
  const bool near = !shared && lastReadEnd_ != 0 && offset + kNearPages * kPageSize >= lastReadEnd_ &&
                    offset < lastReadEnd_ + kNearPages * kPageSize;
  if (!near) return readAlone();
  // The aligned window holding the page: a tree built bottom-up puts a
  // parent just after its children, so a walk that descends into the next
  // subtree meets its pages in falling offsets, all in the window.
  const uint64_t window = offset / kWindowBytes * kWindowBytes;
  const int wanted = int((offset - window) / kPageSize);
  readAhead_.resize(kWindowBytes);
  const bool readAlready = nextUnderWay_ && nextRead_.offset == int64_t(window);
  dropReadAhead();
  int64_t got = 0;
  if (readAlready) {
    std::swap(readAhead_, nextWindow_);
    got = nextRead_.result;
  }
  // A window the kernel could not read far enough is read here; a page the
  // file does not hold whole is read alone, which reports.
  const int64_t needed = int64_t(wanted + 1) * int64_t(kPageSize);
  if (got < needed) got = file_.readAt(readAhead_.data(), readAhead_.size(), int64_t(window));
  if (got < needed) return readAlone();
  std::memcpy(page->data, readAhead_.data() + size_t(wanted) * kPageSize, kPageSize);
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
  for (CachedPage* b = oldest_; b != nullptr && reusable_.size() < aheadSlots_.size(); b = b->newer)
    reusable_.push_back(b);
  for (size_t k = 0; k < reusable_.size(); ++k) {
    CachedPage* ahead = reusable_[k];
    if (ahead->ref != 0) byRef_.erase(ahead->ref);
    const int i = aheadSlots_[k];
    std::memcpy(ahead->data, readAhead_.data() + size_t(i) * kPageSize, kPageSize);
    ahead->ref = refOf(window + uint64_t(i) * kPageSize);
    ahead->changed = false;
    ahead->checked = false;
    listAsNewest(ahead);
    byRef_.put(ahead->ref, ahead);
  }
  if (got == int64_t(readAhead_.size())) startReadAhead(lastReadEnd_);
  dropBehind_.reached(window);
  return true;
}

void IndexFile::startReadAhead(uint64_t offset) {
  io::BatchIo* io = io::BatchIo::instance();
  if (io == nullptr) return;
  nextWindow_.resize(size_t(kReadAheadPages) * kPageSize);
  nextRead_ = {.fd = file_.descriptor(),
               .data = nextWindow_.data(),
               .length = uint32_t(nextWindow_.size()),
               .offset = int64_t(offset)};
  nextUnderWay_ = io->startReads(&nextRead_, 1);
}

void IndexFile::dropReadAhead() {
  if (!nextUnderWay_) return;
  nextUnderWay_ = false;
  io::BatchIo* io = io::BatchIo::instance();
  if (io == nullptr || !io->await(&nextRead_, 1)) nextRead_.result = -1;
}

void IndexFile::unpin(CachedPage* page) {
  if (page->pins <= 0) indexInternalError(9101, "index page released more often than pinned");
  if (--page->pins == 0 && !page->changed) listAsNewest(page);
}

CachedPage* IndexFile::allocatePage(const IndexOrder& order) {
  CachedPage* page = nullptr;
  if (freeHead != 0) {
    page = pin(freeHead, &order.geometry);
    if (page == nullptr) return nullptr;
    freeHead = PageView(page->data, order.geometry).child(0);
  } else {
    if (nextPage == 0) {
      int64_t size = file_.size();
      nextPage = size < int64_t(kPageSize) ? kPageSize : (uint64_t(size) + kPageSize - 1) / kPageSize * kPageSize;
    }
    if (pageWouldPassLimit(nextPage, largeFile)) {
      raiseFileTooLarge(fileName_);
      return nullptr;
    }
    page = freeBuffer();
    page->ref = refOf(nextPage);
    page->pins = 1;
    page->checked = true;
    byRef_.put(page->ref, page);
    nextPage += kPageSize;
  }
  std::memset(page->data, 0, kPageSize);
  PageView(page->data, order.geometry).layoutFresh();
  markChanged(page);
  return page;
}

void IndexFile::freePage(CachedPage* page, const IndexOrder& order) {
  PageView view(page->data, order.geometry);
  view.layoutFresh();
  view.setChild(0, freeHead);
  freeHead = page->ref;
  markChanged(page);
}

void IndexFile::dropCache() {
  dropReadAhead();
  for (auto& b : buffers_) {
    if (b->pins > 0) indexInternalError(9102, "pinned index page dropped");
    b->ref = 0;
    b->changed = false;
    listAsOldest(b.get());
  }
  byRef_.clear();
}

// ---- locks and writes ---------------------------------------------------

namespace {
// The byte locked in shared use: past any page a reference can address.
constexpr int64_t kFileLockOffset = 0x100000000ll;
}  // namespace

bool IndexFile::placeFileLock(bool exclusive) {
  if (!shared) return true;
  if (!file_.lock(kFileLockOffset, 1, exclusive ? io::LockKind::Exclusive : io::LockKind::Shared)) {
    raiseIndexError({.genCode = 41,
                     .subCode = 1038,
                     .fileName = fileName_,
                     .osCode = io::lastFileError(),
                     .flags = runtime::ErrorFlag::CanDefault});
    return false;
  }
  refreshHeader();
  return true;
}

void IndexFile::removeFileLock() {
  if (shared && !file_.unlock(kFileLockOffset, 1)) indexInternalError(9108, "index file unlock failed");
}

// Another program may have changed the file since the last lock: compare the
// header fields that every change touches and drop the cache when they moved.
void IndexFile::refreshHeader() {
  uint8_t head[kDirectoryPrefixSize];
  static_assert(kDirectoryPrefixSize >= kHeaderPrefixSize);
  if (file_.readAt(head, sizeof head, 0) != int64_t(sizeof head)) return;
  if (multiOrder) {
    NtxDirectory dir;
    decodeDirectoryPrefix(head, dir);
    if (dir.updateCount == updateCount) return;
    dropCache();
    updateCount = dir.updateCount;
    freeHead = dir.freePage;
    nextPage = 0;
    for (auto& order : orders) {
      uint8_t orderHead[kHeaderPrefixSize];
      NtxHeader h;
      if (file_.readAt(orderHead, sizeof orderHead, int64_t(offsetOf(order->headerPage))) ==
          int64_t(sizeof orderHead)) {
        decodeHeaderPrefix(orderHead, h);
        order->rootPage = h.rootPage;
      }
      order->clearPosition();
    }
    return;
  }
  if (orders.empty()) return;
  IndexOrder& order = *orders.front();
  NtxHeader h;
  decodeHeaderPrefix(head, h);
  if (h.updateCount == updateCount && h.rootPage == order.rootPage && h.kindFlags == order.kindFlags) return;
  dropCache();
  updateCount = h.updateCount;
  order.rootPage = h.rootPage;
  order.kindFlags = h.kindFlags;
  freeHead = h.freePage;
  nextPage = 0;
  order.clearPosition();
}

bool IndexFile::readLock() {
  if (readLocks == 0 && writeLocks == 0 && !placeFileLock(false)) return false;
  ++readLocks;
  return true;
}

void IndexFile::readUnlock() {
  if (readLocks <= 0) indexInternalError(9104, "index read unlock without lock");
  if (--readLocks == 0 && writeLocks == 0) removeFileLock();
}

bool IndexFile::writeLock() {
  if (readOnly) indexInternalError(9105, "write lock on a read-only index file");
  if (readLocks > 0) indexInternalError(9106, "write lock asked for while read-locked");
  if (writeLocks == 0 && !placeFileLock(true)) return false;
  ++writeLocks;
  return true;
}

bool IndexFile::writeUnlock() {
  if (writeLocks <= 0) indexInternalError(9107, "index write unlock without lock");
  if (--writeLocks > 0) return true;
  bool ok = true;
  if (changed) {
    ok = writeChanges();
    changed = false;
    if (shared) file_.commit();
  }
  removeFileLock();
  return ok;
}

bool IndexFile::writeChanges() {
  dropReadAhead();
  bool ok = true;
  std::vector<CachedPage*> dirty;
  for (auto& b : buffers_)
    if (b->changed) dirty.push_back(b.get());
  std::sort(dirty.begin(), dirty.end(), [](const CachedPage* a, const CachedPage* b) { return a->ref < b->ref; });
  for (CachedPage* page : dirty) {
    if (file_.writeAt(page->data, kPageSize, int64_t(offsetOf(page->ref))) != int64_t(kPageSize)) {
      raiseIndexError({.genCode = runtime::GenericCode::Write,
                       .subCode = sub::kWrite,
                       .fileName = fileName_,
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
      ok = false;
    }
    page->changed = false;
    if (page->pins == 0) listAsNewest(page);
  }
  uncommitted = true;
  return writeHeader() && ok;
}

bool IndexFile::writeHeader() {
  dropReadAhead();
  bool ok = true;
  auto writeBytes = [&](const uint8_t* data, size_t bytes, uint64_t offset) {
    if (file_.writeAt(data, bytes, int64_t(offset)) != int64_t(bytes)) {
      raiseIndexError({.genCode = runtime::GenericCode::Write,
                       .subCode = sub::kWrite,
                       .fileName = fileName_,
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
      ok = false;
    }
  };
  uint8_t page[kPageSize];
  if (multiOrder) {
    updateCount = updateCount + 1;
    NtxDirectory dir;
    dir.kindFlags = uint16_t(kind::kDirectory | (largeFile ? kind::kLargeFile : 0));
    dir.orderCount = int(orders.size());
    dir.updateCount = updateCount;
    dir.freePage = freeHead;
    dir.nextPage = uint32_t(nextPage == 0 ? 0 : refOf(nextPage));
    for (size_t i = 0; i < orders.size(); ++i) {
      dir.orders[i].name = orders[i]->name;
      dir.orders[i].headerPage = orders[i]->headerPage;
    }
    encodeDirectory(dir, page);
    writeBytes(page, kPageSize, 0);
    for (auto& order : orders) {
      if (!order->headerChanged && !fullHeader) continue;
      encodeHeader(headerOf(*order, *this), page);
      writeBytes(page, fullHeader ? kPageSize : kHeaderPrefixSize, offsetOf(order->headerPage));
      order->headerChanged = false;
    }
  } else if (!orders.empty()) {
    updateCount = (updateCount + 1) & 0xFFFF;
    IndexOrder& order = *orders.front();
    encodeHeader(headerOf(order, *this), page);
    writeBytes(page, fullHeader ? kPageSize : kHeaderPrefixSize, 0);
    order.headerChanged = false;
  }
  fullHeader = false;
  return ok;
}

}  // namespace rankfreq::index
