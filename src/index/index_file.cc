/*
 * Maps the header or directory of an NTX file to IndexOrder objects, hands out tree pages through
 * the pager, and guards both with counted locks. In shared use the first lock also locks the file
 * and rereads the header, dropping cached pages when another program has changed it. Changed pages
 * stay in memory until the last writeUnlock(), which writes them and then the header with a raised
 * update count, the field other programs compare. Freed pages form a list starting at freeHead_,
 * which is used up before the file grows.
 */
#include "index/index_file.h"

#include <algorithm>
#include <cstring>

#include "index/ntx_error.h"
#include "index/order_name.h"
#include "index/tree_builder.h"

namespace rankfreq::index {

NtxHeader IndexOrder::header(uint16_t updateCount, uint32_t freePage) const {
  NtxHeader h;
  h.kindFlags = kindFlags_;
  h.updateCount = updateCount;
  h.rootPage = rootPage_;
  h.freePage = freePage;
  h.keyWidth = uint16_t(format_.width);
  h.keyDecimals = uint16_t(format_.decimals);
  h.pageCapacity = uint16_t(geometry_.capacity);
  h.keyText = keyText_;
  h.conditionText = conditionText_;
  // A name taken from the file name stays out of the header, so it follows the file when that is
  // renamed.
  if (nameGiven_) h.orderName = name_;
  h.unique = unique_;
  h.descending = !ascending_;
  h.custom = custom_;
  return h;
}

void IndexOrder::applyHeader(const NtxHeader& h) {
  kindFlags_ = h.kindFlags;
  rootPage_ = h.rootPage;
  format_.width = h.keyWidth;
  format_.decimals = h.keyDecimals;
  geometry_ = PageGeometry::forStored(h.keyWidth, h.pageCapacity);
  keyText_ = h.keyText;
  conditionText_ = h.conditionText;
  unique_ = h.unique;
  ascending_ = !h.descending;
  custom_ = h.custom;
  partial_ = (h.kindFlags & kind::kPartial) != 0;
  recordOrdering_ = (h.kindFlags & kind::kRecordOrdering) != 0;
  changesOnly_ = (h.kindFlags & kind::kChangesOnly) != 0;
}

// memcmp orders bytes as unsigned; a descending order flips the sign, so a negative result means
// that `a` comes first in either direction. A `length` below the key width compares just the
// leading bytes.
int IndexOrder::compare(const uint8_t* a, const uint8_t* b, int length) const {
  int c = std::memcmp(a, b, size_t(length));
  return ascending_ ? c : -c;
}

IndexFile::IndexFile(std::string fileName, io::File file) : pager_(std::move(fileName), std::move(file)) {}

IndexOrder& IndexFile::addOrder(std::unique_ptr<IndexOrder> order) {
  orders_.push_back(std::move(order));
  return *orders_.back();
}

// With nextPage_ at 0, allocatePage() takes the end from the file size. changed_ makes the last
// write unlock write the header even if no page is touched, and fullHeader_ makes it go out as a
// whole page.
void IndexFile::reset() {
  dropCache();
  updateCount_ = 0;
  freeHead_ = 0;
  nextPage_ = 0;
  changed_ = true;
  fullHeader_ = true;
}

bool IndexFile::readHeader() {
  uint8_t page[kPageSize];
  int64_t got = pager_.fileAsIs().readAt(page, kPageSize, 0);
  if (got != int64_t(kPageSize)) {
    raiseIndexError({.genCode = runtime::GenericCode::Read,
                     .subCode = NtxSubCode::Read,
                     .fileName = fileName(),
                     .osCode = io::lastFileError()});
    return false;
  }
  orders_.clear();
  if (isDirectoryPage(page)) {
    NtxDirectory dir;
    if (!decodeDirectory(page, dir)) return false;
    multiOrder_ = true;
    // The large-file flag must be set before offsetOf() turns the order references below into
    // offsets.
    pager_.setLargeFile((dir.kindFlags & kind::kLargeFile) != 0);
    updateCount_ = dir.updateCount;
    freeHead_ = dir.freePage;
    nextPage_ = dir.nextPage;
    for (int i = 0; i < dir.orderCount; ++i) {
      uint8_t orderPage[kPageSize];
      uint32_t ref = dir.orders[i].headerPage;
      NtxHeader h;
      if (ref == 0 || pager_.fileAsIs().readAt(orderPage, kPageSize, int64_t(offsetOf(ref))) != int64_t(kPageSize) ||
          !decodeHeader(orderPage, h))
        return false;
      auto order = std::make_unique<IndexOrder>(this);
      order->applyHeader(h);
      order->setHeaderPage(ref);
      order->setName(orderNameOf(h.orderName.empty() ? dir.orders[i].name : h.orderName), true);
      orders_.push_back(std::move(order));
    }
    return true;
  }
  NtxHeader h;
  if (!decodeHeader(page, h)) return false;
  multiOrder_ = false;
  pager_.setLargeFile((h.kindFlags & kind::kLargeFile) != 0);
  updateCount_ = h.updateCount;
  freeHead_ = h.freePage;
  nextPage_ = 0;
  auto order = std::make_unique<IndexOrder>(this);
  order->applyHeader(h);
  const bool given = !h.orderName.empty();
  order->setName(orderNameOf(given ? h.orderName : io::baseName(fileName())), given);
  orders_.push_back(std::move(order));
  return true;
}

// ---- pages --------------------------------------------------------------

void IndexFile::raiseCorruption() {
  if (quiet_) return;
  raiseIndexError({.genCode = runtime::GenericCode::Corruption,
                   .subCode = NtxSubCode::Corruption,
                   .fileName = fileName(),
                   .flags = runtime::ErrorFlag::CanDefault});
}

CachedPage* IndexFile::pin(uint32_t ref, const PageGeometry* geometry) {
  if (CachedPage* page = pager_.find(ref)) {
    // A page can be in the cache unchecked, after a pin without a geometry or a read-ahead. The
    // check runs at the first pin that brings a geometry and is then remembered.
    if (geometry != nullptr && !page->checked()) {
      if (!PageView(page->bytes(), *geometry).wellFormed()) {
        raiseCorruption();
        return nullptr;
      }
      page->markChecked();
    }
    pager_.pin(page);
    return page;
  }
  // Page 0 holds the header, so no tree page has reference 0; a damaged reference is caught here
  // before it is read.
  if (geometry != nullptr && (ref == 0 || offsetOf(ref) % kPageSize != 0)) {
    raiseCorruption();
    return nullptr;
  }
  CachedPage* page = pager_.load(ref);
  if (page == nullptr) {
    if (!quiet_)
      raiseIndexError({.genCode = runtime::GenericCode::Read,
                       .subCode = NtxSubCode::Read,
                       .fileName = fileName(),
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
    return nullptr;
  }
  if (geometry != nullptr && !PageView(page->bytes(), *geometry).wellFormed()) {
    pager_.discard(page);
    raiseCorruption();
    return nullptr;
  }
  pager_.admit(page, ref, geometry != nullptr);
  return page;
}

CachedPage* IndexFile::allocatePage(const IndexOrder& order) {
  CachedPage* page = nullptr;
  if (freeHead_ != 0) {
    page = pin(freeHead_, &order.geometry());
    if (page == nullptr) return nullptr;
    // The next free page is kept in child 0, which has to be read before the memset below wipes
    // it.
    freeHead_ = PageView(page->bytes(), order.geometry()).child(0);
  } else {
    if (nextPage_ == 0) {
      int64_t size = pager_.fileAsIs().size();
      // Rounds the size up to a page boundary, and keeps page 0 for the header when the file is
      // shorter than a page. With 1024-byte pages, for instance, 2500 bytes give (2500 + 1023) /
      // 1024 * 1024 = 3072.
      nextPage_ = size < int64_t(kPageSize) ? kPageSize : (uint64_t(size) + kPageSize - 1) / kPageSize * kPageSize;
    }
    if (pageWouldPassLimit(nextPage_, largeFile())) {
      raiseFileTooLarge(fileName());
      return nullptr;
    }
    page = pager_.create(refOf(nextPage_));
    nextPage_ += kPageSize;
  }
  std::memset(page->bytes(), 0, kPageSize);
  PageView(page->bytes(), order.geometry()).layoutFresh();
  markChanged(page);
  return page;
}

// Pushes the page on the list: with freeHead_ at 7, freeing page 9 stores 7 in its child 0 and
// makes 9 the head, so allocatePage() hands out 9 first and then 7. The caller's pin stays in
// place.
void IndexFile::freePage(CachedPage* page, const IndexOrder& order) {
  PageView view(page->bytes(), order.geometry());
  view.layoutFresh();
  view.setChild(0, freeHead_);
  freeHead_ = page->ref();
  markChanged(page);
}

// ---- locks and writes ---------------------------------------------------

namespace {
// The byte locked in shared use: past any page a reference can address.
constexpr int64_t kFileLockOffset = 0x100000000ll;
}  // namespace

bool IndexFile::placeFileLock(bool exclusive) {
  if (!shared_) return true;
  if (!pager_.fileAsIs().lock(kFileLockOffset, 1, exclusive ? io::LockKind::Exclusive : io::LockKind::Shared)) {
    raiseIndexError({.genCode = runtime::GenericCode::LockFailure,
                     .subCode = NtxSubCode::LockFailure,
                     .fileName = fileName(),
                     .osCode = io::lastFileError(),
                     .flags = runtime::ErrorFlag::CanDefault});
    return false;
  }
  // Done only once the lock is held; before that another program could still change the header.
  refreshHeader();
  return true;
}

void IndexFile::removeFileLock() {
  if (shared_ && !pager_.fileAsIs().unlock(kFileLockOffset, 1)) indexInternalError(9108, "index file unlock failed");
}

// Another program may have changed the file since the last lock: compare the
// header fields that every change touches and drop the cache when they moved.
void IndexFile::refreshHeader() {
  uint8_t head[kDirectoryPrefixSize];
  static_assert(kDirectoryPrefixSize >= kHeaderPrefixSize);
  if (pager_.fileAsIs().readAt(head, sizeof head, 0) != int64_t(sizeof head)) return;
  if (multiOrder_) {
    NtxDirectory dir;
    decodeDirectoryPrefix(head, dir);
    if (dir.updateCount == updateCount_) return;
    dropCache();
    updateCount_ = dir.updateCount;
    freeHead_ = dir.freePage;
    // 0 makes the next allocatePage() take the end of the file from its size, since the other
    // program may have grown it.
    nextPage_ = 0;
    for (auto& order : orders_) {
      uint8_t orderHead[kHeaderPrefixSize];
      NtxHeader h;
      if (pager_.fileAsIs().readAt(orderHead, sizeof orderHead, int64_t(offsetOf(order->headerPage()))) ==
          int64_t(sizeof orderHead)) {
        decodeHeaderPrefix(orderHead, h);
        order->refreshFromHeader(h.rootPage, order->kindFlags());
      }
      // The path names pages as they were before the change, so a walk has to find its place
      // again.
      order->clearPosition();
    }
    return;
  }
  if (orders_.empty()) return;
  IndexOrder& order = *orders_.front();
  NtxHeader h;
  decodeHeaderPrefix(head, h);
  // This count is kept to 16 bits and wraps from 65535 to 0; the root and the flags are compared
  // as well.
  if (h.updateCount == updateCount_ && h.rootPage == order.rootPage() && h.kindFlags == order.kindFlags()) return;
  dropCache();
  updateCount_ = h.updateCount;
  order.refreshFromHeader(h.rootPage, h.kindFlags);
  freeHead_ = h.freePage;
  nextPage_ = 0;
  order.clearPosition();
}

bool IndexFile::readLock() {
  // Only the outermost lock touches the file; inside a write lock the exclusive lock already
  // covers reading. The count rises only after success, so a failed call must not be followed by
  // an unlock.
  if (readLocks_ == 0 && writeLocks_ == 0 && !placeFileLock(false)) return false;
  ++readLocks_;
  return true;
}

void IndexFile::readUnlock() {
  if (readLocks_ <= 0) indexInternalError(9104, "index read unlock without lock");
  if (--readLocks_ == 0 && writeLocks_ == 0) removeFileLock();
}

bool IndexFile::writeLock() {
  if (readOnly_) indexInternalError(9105, "write lock on a read-only index file");
  // A read lock is not upgraded. Take the write lock first; read locks may then nest inside it.
  if (readLocks_ > 0) indexInternalError(9106, "write lock asked for while read-locked");
  if (writeLocks_ == 0 && !placeFileLock(true)) return false;
  ++writeLocks_;
  return true;
}

bool IndexFile::writeUnlock() {
  if (writeLocks_ <= 0) indexInternalError(9107, "index write unlock without lock");
  if (--writeLocks_ > 0) return true;
  bool ok = true;
  if (changed_) {
    // Written before removeFileLock(), so that another program does not read the file between the
    // pages and the header.
    ok = writeChanges();
    changed_ = false;
    if (shared_) pager_.fileAsIs().commit();
  }
  removeFileLock();
  return ok;
}

bool IndexFile::writeChanges() {
  const bool ok = pager_.writeChanged();
  uncommitted_ = true;
  // writeHeader() stands first because && would otherwise skip it after a failed page write.
  return writeHeader() && ok;
}

void IndexFile::commitWrites() {
  if (!uncommitted_) return;
  pager_.fileAsIs().commit();
  uncommitted_ = false;
}

bool IndexFile::writeHeader() {
  io::File& file = pager_.file();
  bool ok = true;
  auto writeBytes = [&](const uint8_t* data, size_t bytes, uint64_t offset) {
    if (file.writeAt(data, bytes, int64_t(offset)) != int64_t(bytes)) {
      raiseIndexError({.genCode = runtime::GenericCode::Write,
                       .subCode = NtxSubCode::Write,
                       .fileName = fileName(),
                       .osCode = io::lastFileError(),
                       .flags = runtime::ErrorFlag::CanDefault});
      ok = false;
    }
  };
  uint8_t page[kPageSize];
  if (multiOrder_) {
    updateCount_ = updateCount_ + 1;
    NtxDirectory dir;
    dir.kindFlags = uint16_t(kind::kDirectory | (largeFile() ? kind::kLargeFile : 0));
    dir.orderCount = int(orders_.size());
    dir.updateCount = updateCount_;
    dir.freePage = freeHead_;
    dir.nextPage = uint32_t(nextPage_ == 0 ? 0 : refOf(nextPage_));
    for (size_t i = 0; i < orders_.size(); ++i) {
      dir.orders[i].name = orders_[i]->name();
      dir.orders[i].headerPage = orders_[i]->headerPage();
    }
    encodeDirectory(dir, page);
    writeBytes(page, kPageSize, 0);
    for (auto& order : orders_) {
      // An order's own header goes out only when it was marked changed, as by a moved root, or
      // when whole headers are due; otherwise the directory alone carries the change.
      if (!order->headerChanged() && !fullHeader_) continue;
      // Zeros, because in a multi-order file the update count and the free list are kept in the
      // directory.
      encodeHeader(order->header(0, 0), page);
      writeBytes(page, fullHeader_ ? kPageSize : kHeaderPrefixSize, offsetOf(order->headerPage()));
      order->headerWritten();
    }
  } else if (!orders_.empty()) {
    updateCount_ = (updateCount_ + 1) & 0xFFFF;
    IndexOrder& order = *orders_.front();
    encodeHeader(order.header(uint16_t(updateCount_), freeHead_), page);
    writeBytes(page, fullHeader_ ? kPageSize : kHeaderPrefixSize, 0);
    order.headerWritten();
  }
  fullHeader_ = false;
  return ok;
}

}  // namespace rankfreq::index
