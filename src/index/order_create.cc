// Order creation: the key type from one evaluation on the phantom record,
// the index file created and reset, every record's key collected straight
// from the table file, sorted externally and written bottom-up.
#include <algorithm>
#include <cstring>

#include "index/key_sorter.h"
#include "index/ntx_area.h"
#include "index/ntx_error.h"
#include "index/order_name.h"
#include "index/tree_builder.h"
#include "runtime/settings.h"
#include "table/file_names.h"

namespace rankfreq::index {

using runtime::GenericCode;
using runtime::Value;

// One key buffer serves the whole scan, since currentKey fills it anew for each record. A key that
// can't be evaluated never reaches the sorter, and a failure of either call is handed to
// scanFileRecords as false.
bool NtxArea::collectKeys(IndexOrder& order, KeySorter& sorter) {
  std::vector<uint8_t> key;
  return scanFileRecords([&] { return currentKey(order, key) && sorter.add(key.data(), recordNumber()); });
}

bool NtxArea::buildOrder(IndexFile& file, IndexOrder& order) {
  KeySorter::Options options;
  options.keyWidth = order.keyWidth();
  options.recordCount = recordCount();
  options.descending = !order.ascending();
  options.recordOrdering = order.recordOrdering();
  // References are byte offsets unless the finished file would pass what
  // they can address; then (and in a file that has them already) page
  // numbers. Every file that fits keeps byte offsets.
  if (!file.largeFile() && predictedIndexBytes(recordCount(), order.geometry().capacity) > byteOffsetLimit())
    file.setLargeFile(true);
  // An order's header flags must agree with its file: once the file uses page numbers as
  // references, whether just switched or from before, the order is flagged too.
  if (file.largeFile()) order.setKindFlags(uint16_t(order.kindFlags() | kind::kLargeFile));
  TreeBuilder builder(file.file(), file.fileName(), order.geometry(), kPageSize, file.largeFile());
  bool ok = true;
  if (recordCount() > 0) {
    KeySorter sorter(options);
    // Collection walks the file, not an order: no order controls meanwhile.
    struct RestoreControl {
      IndexOrder*& slot;
      IndexOrder* saved;
      ~RestoreControl() { slot = saved; }
    } restore{controlling_, controlling_};
    // The guard puts the old controlling order back on each way out of this block, exceptions
    // included. It still holds during the GoTo in the handler below, so that move too runs without
    // an order.
    controlling_ = nullptr;
    try {
      ok = collectKeys(order, sorter) && sorter.finish();
    } catch (const io::BackgroundFailure&) {
      // A spill failed and was reported when something else was about to
      // be: the read ends there, as it would have ended at the spill.
      ok = false;
      GoTo(recordCount() + 1);
    }
    const uint8_t* key = nullptr;
    uint32_t record = 0;
    std::vector<uint8_t> lastKey;
    while (ok && sorter.next(key, record)) {
      // Sorted input puts equal keys next to each other, so comparing with the last key written
      // finds every duplicate. The entry the sorter returns first is kept: A/3, A/7, B/5 in that
      // sequence writes A/3 and B/5.
      if (order.unique()) {
        if (!lastKey.empty() && std::memcmp(lastKey.data(), key, size_t(order.keyWidth())) == 0) continue;
        lastKey.assign(key, key + order.keyWidth());
      }
      if (!builder.add(key, record)) ok = false;
    }
    // The loop also ends when next() returns false, which alone does not tell the end of the
    // entries from a failure.
    if (sorter.failed()) ok = false;
  }
  uint32_t root = 0;
  // This runs for a table without records as well, so an empty order still gets a root from the
  // builder.
  if (ok && !builder.finish(root)) ok = false;
  if (!ok) return false;
  // Root and end of file are recorded only after the whole tree is built; a failed build returns
  // before touching them.
  order.moveRoot(root);
  file.treeWrittenUpTo(builder.endOffset());
  return true;
}

std::unique_ptr<IndexOrder> NtxArea::newOrder(const table::OrderCreateInfo& info) {
  auto order = std::make_unique<IndexOrder>();
  order->setKeyText(info.keyText.substr(0, std::min<size_t>(info.keyText.size(), 256)));
  order->setKeyBlock(info.keyBlock);
  // Without a ready block the key text is compiled, and then the full text is set, not the 256
  // characters kept above. A text that does not compile is reported in the fileName field of the
  // error.
  if (!order->keyBlock()) {
    order->setKeyText(info.keyText);
    if (!compileKey(*order)) {
      raiseIndexError(
          {.genCode = GenericCode::Unsupported, .subCode = NtxSubCode::Unsupported, .fileName = info.keyText});
      return nullptr;
    }
    order->setFieldIndex(0);
  }
  if (order->keyBlock().text.empty()) order->setKeyBlockText(info.keyText);

  // Key type, width and decimals from the phantom record.
  uint32_t saved = recordNumber();
  // The table is moved off its record for the evaluation, so each exit after this point has to go
  // back to the saved record.
  if (!GoTo(0)) return nullptr;
  bool evaluated = EvalBlock(order->keyBlock());
  Value sample = result();
  KeyFormat keyFormat = order->format();
  KeyFormatResult format = evaluated ? keyFormatFor(sample, keyFormat) : KeyFormatResult::BadType;
  order->setFormat(keyFormat);
  if (!evaluated || format != KeyFormatResult::Ok) {
    GoTo(saved);
    // Only a value of unusable type or width is raised here, after the record is restored. A
    // failed evaluation just returns null.
    if (evaluated)
      raiseIndexError({.genCode = format == KeyFormatResult::BadType ? GenericCode::DataType : GenericCode::DataWidth,
                       .subCode = NtxSubCode::DataType});
    return nullptr;
  }
  if (!GoTo(saved)) return nullptr;
  return order;
}

// Returns a file that files_ owns and whose write lock is held, or null with nothing added to the
// list. The caller has to release the lock or drop the file.
IndexFile* NtxArea::createIndexFile(const std::string& path) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i]->fileName() == path) {
      // A file already open under this path is closed before it is created again. The search stops
      // there because closing changes the list being walked.
      closeIndexFile(i);
      break;
    }
  }
  io::File handle = openIndexFile(path, true);
  if (!handle.isOpen()) return nullptr;
  files_.push_back(std::make_unique<IndexFile>(path, std::move(handle)));
  IndexFile& file = *files_.back();
  file.setShared(shared());
  if (!file.writeLock()) {
    closeIndexFile(files_.size() - 1);
    return nullptr;
  }
  return &file;
}

// Gives files_.size() when the file is not in the list, which callers must test before using it as
// an index.
size_t NtxArea::positionOf(const IndexFile& file) const {
  size_t i = 0;
  while (i < files_.size() && files_[i].get() != &file) ++i;
  return i;
}

void NtxArea::dropIndexFile(const IndexFile& file) {
  const size_t i = positionOf(file);
  if (i < files_.size()) closeIndexFile(i);
}

void NtxArea::keepOnlyIndexFile(const IndexFile& file) {
  std::unique_ptr<IndexFile> keep;
  const size_t i = positionOf(file);
  if (i < files_.size()) {
    // Moving the owning pointer out spares the file from closeAllIndexFiles. The object itself
    // stays at its address, so references to it and its orders remain valid.
    keep = std::move(files_[i]);
    files_.erase(files_.begin() + std::ptrdiff_t(i));
  }
  closeAllIndexFiles();
  files_.push_back(std::move(keep));
}

bool NtxArea::OrderCreate(const table::OrderCreateInfo& info) {
  if (!GoCold()) return false;
  // The key is checked before any file is touched, so a bad expression leaves an existing index of
  // the same name as it was.
  std::unique_ptr<IndexOrder> order = newOrder(info);
  if (!order) return false;

  // File name and order name.
  std::string given = info.bagName.empty() ? info.orderName : info.bagName;
  // The file is named after the bag, else after the order, else after the table with the extension
  // .ntx.
  std::string path = given.empty() ? table::resolveForCreate(io::withExtension(fileName(), ".ntx"), ".ntx")
                                   : table::resolveForCreate(given, ".ntx");
  // The test is made on the trimmed name, so a name of blanks counts as not given and the order is
  // named after its file.
  const bool nameGiven = !orderNameOf(info.orderName).empty();
  order->setName(nameGiven ? orderNameOf(info.orderName) : orderNameOf(io::baseName(path)), nameGiven);

  IndexFile* created = createIndexFile(path);
  if (created == nullptr) return false;
  IndexFile& file = *created;
  order->setFile(&file);
  order->setFieldIndex(info.keyBlock ? fieldPosition(info.keyText) : order->fieldIndex());
  // Field positions count from 1, and 0 stands for a key that is not a plain field. The position
  // is kept only if the key text is exactly that field's name.
  if (order->fieldIndex() != 0 && upperTrimmed(info.keyText) != fields()[order->fieldIndex() - 1].name)
    order->setFieldIndex(0);
  order->setGeometry(PageGeometry::forKeyWidth(order->format().width));
  order->setKindFlags(kind::kValid1 | kind::kValid2);
  order->setUnique(info.unique);
  file.reset();
  // Only the header page is left; the builder starts writing right behind it, at offset kPageSize.
  bool ok = file.file().truncate(int64_t(kPageSize));
  if (!ok)
    raiseIndexError({.genCode = GenericCode::Write,
                     .subCode = NtxSubCode::Write,
                     .fileName = path,
                     .osCode = io::lastFileError(),
                     .flags = runtime::ErrorFlag::CanDefault});
  // Ownership of the order passes to the file here, so the code below uses the reference.
  IndexOrder& built = file.addOrder(std::move(order));
  built.markHeaderChanged();
  try {
    ok = ok && buildOrder(file, built);
  } catch (...) {
    // A request to end the program (or an error the user quit on) unwinds
    // through here: the half-built file leaves the area's list.
    dropIndexFile(file);
    throw;
  }
  // The lock is released after a failed build too, and a failed release makes the creation fail.
  if (!file.writeUnlock()) ok = false;
  if (!ok) {
    dropIndexFile(file);
    return false;
  }
  // The new file becomes the only one of the area and controls it.
  keepOnlyIndexFile(file);
  controlling_ = &built;
  return GoTop();
}

bool NtxArea::OrderListRebuild() {
  if (!GoCold()) return false;
  if (shared()) {
    raiseIndexError(
        {.genCode = GenericCode::ExclusiveRequired, .subCode = NtxSubCode::NotExclusive, .fileName = fileName()});
    return false;
  }
  if (readOnly()) {
    raiseIndexError({.genCode = GenericCode::WriteNotAllowed, .subCode = NtxSubCode::ReadOnly, .fileName = fileName()});
    return false;
  }
  IndexOrder* control = controlling_;
  // No order controls the area while the trees are being replaced; the old one is put back before
  // the final GoTop.
  controlling_ = nullptr;
  bool ok = true;
  for (auto& file : files_) {
    if (file->multiOrder()) {
      // A file with several orders is reported and left as it is, and the result becomes false,
      // but the loop goes on to the next file.
      unsupported("OrderListRebuild");
      ok = false;
      continue;
    }
    if (!file->writeLock()) {
      ok = false;
      continue;
    }
    file->reset();
    if (!file->file().truncate(int64_t(kPageSize))) {
      raiseIndexError({.genCode = GenericCode::Write,
                       .subCode = NtxSubCode::Write,
                       .fileName = file->fileName(),
                       .osCode = io::lastFileError()});
      ok = false;
    }
    file->emptiedToHeader();
    for (auto& order : file->orders()) {
      // The saved position refers to pages of the discarded tree, so it must go before the new one
      // is built.
      order->clearPosition();
      if (ok && !buildOrder(*file, *order)) ok = false;
    }
    if (!file->writeUnlock()) ok = false;
  }
  controlling_ = control;
  return GoTop() && ok;
}

bool NtxArea::Pack() {
  if (!MemoArea::Pack()) return false;
  // Packing can change record numbers, which the index entries store, so the orders are built
  // again from the packed table.
  return OrderListRebuild();
}

bool NtxArea::Zap() {
  if (!MemoArea::Zap()) return false;
  // With no records left, the rebuild skips collecting and sorting and writes empty trees.
  return OrderListRebuild();
}

}  // namespace rankfreq::index
