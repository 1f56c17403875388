/*
 * Work area whose records can be walked in the key order of open index files. A movement call asks
 * the controlling order's tree for a record number under a read lock, then moves the table pointer
 * with GoTo; with no controlling order, movement falls to MemoArea. Edits are bracketed: GoHot
 * saves each maintained order's key and condition before the change, and GoCold compares them with
 * the new ones and corrects the trees. Movement and seek therefore call GoCold first. The
 * controlling order is a raw pointer into one of the open files, so closing that file must clear
 * it.
 */
#include "index/ntx_area.h"

#include <algorithm>
#include <cstring>

#include "index/ntx_error.h"
#include "index/order_name.h"
#include "index/order_tree.h"
#include "runtime/operators.h"
#include "runtime/settings.h"
#include "table/file_names.h"

namespace rankfreq::index {

using runtime::GenericCode;
using runtime::Value;

namespace {

// Holds a read lock for one movement.
class ReadLock {
 public:
  // Taking the lock can fail, so callers must test locked() before they touch the tree. The
  // destructor unlocks only what was really locked, on every way out of the scope.
  explicit ReadLock(IndexFile& file) : file_(file), locked_(file.readLock()) {}
  ~ReadLock() {
    if (locked_) file_.readUnlock();
  }
  // A copy would release the same lock a second time.
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  bool locked() const { return locked_; }

 private:
  IndexFile& file_;
  bool locked_;
};

}  // namespace

NtxArea::NtxArea() : table::MemoArea("DBFNTX") {}

NtxArea::~NtxArea() = default;

// ---- keys --------------------------------------------------------------------

bool NtxArea::currentKey(IndexOrder& order, std::vector<uint8_t>& out) {
  // A plain field is read straight into this local; any other key comes from the key block and
  // stays in the area's result, which the next EvalBlock may replace. The bytes are therefore
  // encoded before anything else is evaluated.
  Value fieldValue;
  const Value* value = &fieldValue;
  if (order.fieldIndex() != 0) {
    if (!GetValue(order.fieldIndex(), fieldValue)) return false;
  } else {
    if (!order.keyBlock() || !EvalBlock(order.keyBlock())) return false;
    value = &result();  // encoded where it lies: a key is computed for every record
  }
  out.resize(size_t(order.keyWidth()));
  if (!encodeKey(*value, order.format(), out.data())) {
    raiseIndexError(
        {.genCode = GenericCode::DataType, .subCode = NtxSubCode::DataType, .fileName = order.file()->fileName()});
    return false;
  }
  return true;
}

// An order without a condition takes every record, and a condition whose result is not logical
// counts as true. The return value tells only whether the evaluation worked; the answer is in
// `out`.
bool NtxArea::forCondition(IndexOrder& order, bool& out) {
  out = true;
  if (!order.conditionBlock()) return true;
  if (!EvalBlock(order.conditionBlock())) return false;
  out = !result().isLogical() || result().logical();
  return true;
}

// ---- movement ------------------------------------------------------------------

bool NtxArea::resynchronise(IndexOrder& order, bool& found) {
  // Brings the tree position to the table's current record, which may have been moved without the
  // order. `found` stays false when the record is not in the order, for instance because its
  // condition excludes it; the callers then choose where to go. The return value is false only for
  // a failure.
  found = false;
  if (!positioned()) {
    order.clearPosition();
    order.setOffBothEnds(true);
    return true;
  }
  // The usual case in a walk: the last step left the tree on this very record, so neither key
  // evaluation nor search is needed.
  if (order.hasPath() && order.currentRecord() == recordNumber()) {
    order.setOffBothEnds(false);
    found = true;
    return true;
  }
  // Taken before the key is computed, since evaluating it may itself load the record and make the
  // buffer valid.
  bool wasValid = bufferValid();
  std::vector<uint8_t> key;
  if (!currentKey(order, key)) return false;
  OrderTree tree(order);
  if (!tree.find(key.data(), order.keyWidth(), recordNumber(), false)) return false;
  if (order.currentRecord() != recordNumber() && wasValid) {
    // The buffer may hold a record that was never written; read it again.
    if (!GoTo(recordNumber())) return false;
    std::vector<uint8_t> again;
    if (!currentKey(order, again)) return false;
    // A second search is worth making only if the fresh record gives another key; with the same
    // key it would end where the first one did.
    if (again != key && !tree.find(again.data(), order.keyWidth(), recordNumber(), false)) return false;
  }
  found = order.currentRecord() == recordNumber();
  return true;
}

// A move that the tree refused (a damaged page, answered with "Default") ends
// on the phantom record: a walk until end of file then still ends.
bool NtxArea::endFailedMove() {
  GoTo(0);
  return false;
}

bool NtxArea::goEdge(bool top) {
  if (!GoCold()) return false;
  IndexOrder& order = *controlling_;
  uint32_t record = 0;
  {
    // The lock covers only the tree access. GoTo and SkipFilter run after this block, and a
    // SkipRaw they lead to takes a lock of its own.
    ReadLock lock(*order.file());
    if (!lock.locked()) return false;
    OrderTree tree(order);
    if (!(top ? tree.first() : tree.last())) return endFailedMove();
    record = order.currentRecord();
  }
  if (top) movePosition().startFromTop();
  else movePosition().startFromBottom();
  // Record 0 means the order has no entries, so the area goes to the phantom record even if the
  // table has records.
  if (record == 0) return GoTo(0);
  if (!GoTo(record)) return false;
  return !positioned() || SkipFilter(top ? 1 : -1);
}

bool NtxArea::GoTop() { return controlling_ == nullptr ? MemoArea::GoTop() : goEdge(true); }

bool NtxArea::GoBottom() { return controlling_ == nullptr ? MemoArea::GoBottom() : goEdge(false); }

bool NtxArea::skipOrdered(IndexOrder& order, int64_t count) {
  // One read lock covers the re-synchronisation and the steps, so another
  // program cannot change the tree in between. The GoTo calls below only
  // move the pointer (the record was written before), and leave the order's
  // position alone: the next SkipRaw finds current record == current key.
  ReadLock lock(*order.file());
  if (!lock.locked()) return false;
  OrderTree tree(order);
  bool found = false;
  if (!resynchronise(order, found)) return false;
  // Moving back past the first entry ends on the first entry with the top mark set, not on a
  // record before it.
  auto goFirst = [&]() {
    if (!tree.first()) return endFailedMove();
    if (!GoTo(order.currentRecord())) return false;
    movePosition().reachTop();
    return true;
  };
  if (count > 0) {
    // Going forward from a record that is not in the order, or from the phantom record, ends at
    // end of file.
    if (!found) return GoTo(0);
    // Stops early at the end of the order. From the fourth of five entries with count 3, the first
    // step reaches the fifth, the second runs off the end, and the third is not made; GoTo(0)
    // follows.
    for (int64_t i = 0; i < count && !order.orderEof(); ++i)
      if (!tree.next()) return endFailedMove();
    if (!GoTo(order.orderEof() ? 0 : order.currentRecord())) return false;
    if (!order.orderEof()) prefetchAhead(tree, order);
    return true;
  }
  int64_t steps = -count;
  if (!found) {
    // Going back from a real record that is not in the order leads to the first entry, whatever
    // the count.
    if (positioned()) return goFirst();
    if (!tree.last()) return endFailedMove();
    if (order.currentRecord() == 0) {
      if (!GoTo(0)) return false;
      movePosition().reachTop();
      return true;
    }
    // Reaching the last entry from the phantom record is itself one step: with count -3, last()
    // uses one and two calls of previous() remain.
    --steps;
  }
  for (int64_t i = 0; i < steps && !order.orderBof(); ++i)
    if (!tree.previous()) return endFailedMove();
  if (order.orderBof()) return goFirst();
  return GoTo(order.currentRecord());
}

void NtxArea::prefetchAhead(OrderTree& tree, IndexOrder& order) {
  // A forward walk in key order reads records all over the file: when it
  // reaches one not at hand, the records of the next entries are read with
  // it in one batch. GoTo has already written any pending records.
  if (order.currentRecord() == 0 || recordCached(order.currentRecord())) return;
  const size_t wanted = recordsWorthPrefetching();
  if (wanted < 2) return;
  ahead_.resize(wanted);
  // The current record leads the batch and the peeked ones follow it, hence the `+ 1` in the
  // buffer position and in the count passed on.
  ahead_[0] = order.currentRecord();
  const size_t found = tree.peekForward(ahead_.data() + 1, wanted - 1);
  prefetchRecords(ahead_.data(), found + 1);
}

bool NtxArea::SkipRaw(int64_t count) {
  // A zero count must not reach skipOrdered: it would take the backward branch there and move a
  // record missing from the order to the first entry.
  if (controlling_ == nullptr || count == 0) return MemoArea::SkipRaw(count);
  // Written before skipOrdered takes its read lock, because updating the orders needs a write lock
  // on the index file.
  if (!GoCold()) return false;
  return skipOrdered(*controlling_, count);
}

bool NtxArea::Seek(bool softSeek, const Value& key, bool findLast) {
  if (controlling_ == nullptr) {
    raiseIndexError({.genCode = GenericCode::NotIndexed, .subCode = NtxSubCode::NotIndexed, .fileName = fileName()});
    return false;
  }
  if (!GoCold()) return false;
  IndexOrder& order = *controlling_;
  std::vector<uint8_t> search(size_t(order.keyWidth()));
  // May be shorter than the key width, in which case only the leading `length` bytes are compared,
  // here and in the check after the filter.
  int length = encodeSearchKey(key, order.format(), search.data());
  if (length < 0) {
    raiseIndexError(
        {.genCode = GenericCode::DataType, .subCode = NtxSubCode::DataType, .fileName = order.file()->fileName()});
    return false;
  }
  OrderTree tree(order);
  bool hit = false;
  uint32_t target = 0;
  {
    ReadLock lock(*order.file());
    if (!lock.locked()) return false;
    if (!tree.find(search.data(), length, 0, findLast)) return false;
    // The entry where the search stopped, 0 when it ran off the end. A soft seek without a match
    // goes here.
    uint32_t greater = order.currentRecord();
    if (findLast) {
      // A search for the last match stops behind the matching keys, so the candidate is one entry
      // back. With keys A, B, B, C and search key B it stops at C, and previous() gives the second
      // B. If nothing lies behind the matches, the candidate is the last entry of the order.
      if (order.currentRecord() == 0 ? !tree.last() : !tree.previous()) return false;
      hit = tree.currentMatches(search.data(), length);
      // The step back left the tree before `greater`; searching again makes the tree position
      // agree with the record a soft seek goes to.
      if (!hit && greater != 0 && !tree.find(search.data(), length, 0, true)) return false;
    } else {
      hit = tree.currentMatches(search.data(), length);
    }
    target = hit ? order.currentRecord() : (softSeek ? greater : 0);
  }
  if (!GoTo(target)) return false;
  if (hit) {
    if (!SkipFilter(findLast ? -1 : 1)) return false;
    std::vector<uint8_t> reached;
    bool matches = false;
    if (positioned()) {
      // SkipFilter may have passed over all the matching records and stopped on one with another
      // key, so the seek counts as found only if the key of the record reached still begins with
      // the search bytes.
      if (!currentKey(order, reached)) return false;
      matches = std::memcmp(reached.data(), search.data(), size_t(length)) == 0;
    }
    movePosition().seekEnded(matches);
  } else {
    if (target != 0 && !SkipFilter(1)) return false;
    movePosition().seekEnded(false);
  }
  return true;
}

// ---- maintenance -------------------------------------------------------------------

bool NtxArea::GoHot() {
  // Runs before the record's fields change, which is the last moment the old key can be computed.
  // An appended record has no old entry to remove, so nothing is saved for it.
  bool wasAppended = appended();
  if (!MemoArea::GoHot()) return false;
  if (wasAppended) return true;
  for (auto& file : files_) {
    if (file->readOnly()) continue;
    for (auto& order : file->orders()) {
      if (order->custom()) continue;
      std::vector<uint8_t> key = order->takeSavedKey();
      const bool keyed = currentKey(*order, key);
      // Handed back before the result is tested, so the order has its key buffer again even when
      // the evaluation failed.
      order->saveKey(std::move(key));
      if (!keyed) return false;
      bool inOrder = order->inOrder();
      const bool evaluated = forCondition(*order, inOrder);
      order->saveInOrder(inOrder);
      if (!evaluated) return false;
    }
  }
  return true;
}

bool NtxArea::GoCold() {
  // Both flags are read before the base call, because that call writes the record and may reset
  // them.
  bool wasChanged = recordChanged();
  bool wasAppended = appended();
  if (!MemoArea::GoCold()) return false;
  if (!wasChanged || !positioned() || files_.empty()) return true;
  return maintainOrders(wasAppended);
}

// Corrects each maintained order after a record was written. A failure in one order makes the
// result false but does not stop work on the others, except that a refused write lock skips the
// rest of that file.
bool NtxArea::maintainOrders(bool appendedRecord) {
  bool ok = true;
  std::vector<uint8_t> key;
  for (auto& file : files_) {
    if (file->readOnly()) continue;
    bool locked = false;
    for (auto& orderPtr : file->orders()) {
      IndexOrder& order = *orderPtr;
      if (order.custom() || (appendedRecord && order.changesOnly())) continue;
      bool passes = true;
      if (!currentKey(order, key) || !forCondition(order, passes)) {
        ok = false;
        continue;
      }
      bool removeOld = false, addNew = false;
      if (appendedRecord) {
        // The key decides first, then the condition. Key A changed to B with the condition still
        // true removes A and adds B; with the condition now false, A is only removed. With the key
        // unchanged, only a condition that changed its answer causes work.
        addNew = passes;
      } else if (key != order.savedKey()) {
        removeOld = order.inOrder() || order.partial();
        addNew = passes;
      } else {
        removeOld = order.inOrder() && !passes;
        addNew = !order.inOrder() && passes;
      }
      // The common edit touches no key field and ends here, without locking the file.
      if (!removeOld && !addNew) continue;
      if (!locked) {
        if (!file->writeLock()) {
          ok = false;
          break;
        }
        locked = true;
      }
      OrderTree tree(order);
      if (removeOld) {
        bool found = false;
        if (!tree.remove(order.savedKey().data(), recordNumber(), found)) ok = false;
        // A missing old entry is reported only where one must exist. A unique order, for example,
        // holds one record per key, so this record may never have been entered.
        if (!found && !order.partial() && !order.unique() && !order.changesOnly())
          raiseIndexError({.genCode = GenericCode::Corruption,
                           .subCode = NtxSubCode::Corruption,
                           .fileName = file->fileName(),
                           .flags = runtime::ErrorFlag::CanDefault});
      }
      if (addNew && !tree.insert(key.data(), recordNumber())) ok = false;
      order.saveKey(key);
      order.saveInOrder(passes);
    }
    if (locked && !file->writeUnlock()) ok = false;
  }
  return ok;
}

// ---- open, close, flush ---------------------------------------------------------

bool NtxArea::Open(const table::OpenInfo& info) { return MemoArea::Open(info); }

void NtxArea::closeIndexFile(size_t position) {
  // Taken out of the list but kept alive to the end of the function, so the order that
  // `controlling_` points to still exists while it is compared.
  std::unique_ptr<IndexFile> file = std::move(files_[position]);
  files_.erase(files_.begin() + std::ptrdiff_t(position));
  if (controlling_ != nullptr && controlling_->file() == file.get()) controlling_ = nullptr;
  file->file().close();
}

void NtxArea::closeAllIndexFiles() {
  while (!files_.empty()) closeIndexFile(files_.size() - 1);
  controlling_ = nullptr;
}

bool NtxArea::Close() {
  // The base close comes first: a GoCold made during it still finds the index files open.
  bool ok = MemoArea::Close();
  closeAllIndexFiles();
  return ok;
}

bool NtxArea::Flush() {
  bool ok = MemoArea::Flush();
  if (runtime::settings().hardCommit()) {
    for (auto& file : files_) file->commitWrites();
  }
  return ok;
}

// ---- order list ------------------------------------------------------------------

bool NtxArea::compileKey(IndexOrder& order) {
  // Supported key expressions of files opened from disk: a field name,
  // UPPER(field) and -field.
  std::string text = trimmedText(order.keyText());
  std::string upper = upperTrimmed(text);
  uint16_t position = 0;
  enum class Form { Field, Upper, Negate } form = Form::Field;
  if (upper.size() > 7 && upper.compare(0, 6, "UPPER(") == 0 && upper.back() == ')') {
    // "UPPER(NAME)" has 11 characters: the name starts at 6 and is 11 - 7 = 4 long. The size test
    // above ensures at least one character between the parentheses.
    position = fieldPosition(trimmedText(std::string_view(text).substr(6, text.size() - 7)));
    form = Form::Upper;
  } else if (!upper.empty() && upper[0] == '-') {
    position = fieldPosition(trimmedText(std::string_view(text).substr(1)));
    form = Form::Negate;
  } else {
    position = fieldPosition(text);
  }
  if (position == 0) return false;
  // Only a bare field gets an index, which lets currentKey read it without a block. The other two
  // forms leave it at 0 and go through the block.
  if (form == Form::Field) order.setFieldIndex(position);
  runtime::Block block = order.keyBlock();
  block.text = order.keyText();
  // The block captures this area, so it must not be evaluated after the area is gone.
  block.fn = [this, position, form]() {
    Value v;
    GetValue(position, v);
    if (form == Form::Upper) return runtime::UPPER(v);
    if (form == Form::Negate) return runtime::negate(v);
    return v;
  };
  order.setKeyBlock(std::move(block));
  // The key type comes from evaluating the expression on the current record.
  Value sample;
  if (!EvalBlock(order.keyBlock())) return false;
  sample = result();
  KeyFormat format;
  if (keyFormatFor(sample, format) == KeyFormatResult::BadType) return false;
  // Only the type is taken from the sample; its width and decimals are dropped.
  order.setKeyType(format.type);
  // An order with a condition is refused, as no block is built for the condition here.
  return order.conditionText().empty();
}

io::File NtxArea::openIndexFile(const std::string& path, bool create) {
  io::OpenMode mode;
  mode.access = readOnly() && !create ? io::FileAccess::ReadOnly : io::FileAccess::ReadWrite;
  mode.sharing = shared() ? io::FileSharing::DenyNone : io::FileSharing::Exclusive;
  mode.creation = create ? io::FileCreation::CreateOrTruncate : io::FileCreation::None;
  // Repeats as long as the error handler answers with retry; otherwise the caller gets a file that
  // is not open and must test for it.
  for (;;) {
    io::File file = io::File::open(path, mode);
    if (file.isOpen()) return file;
    runtime::ErrorOutcome outcome =
        raiseIndexError({.genCode = create ? GenericCode::Create : GenericCode::Open,
                         .subCode = create ? NtxSubCode::Create : NtxSubCode::Open,
                         .fileName = path,
                         .osCode = io::lastFileError(),
                         .flags = runtime::ErrorFlag::CanRetry | runtime::ErrorFlag::CanDefault});
    if (!outcome.retry()) return io::File();
  }
}

bool NtxArea::OrderListAdd(const std::string& bagName) {
  // A pending change is written before the list grows, since the new orders would have no saved
  // key to compare it with.
  if (!GoCold()) return false;
  if (trimmedText(bagName).empty()) return true;
  std::string path = table::resolveForOpen(bagName, ".ntx");
  for (auto& open : files_)
    if (open->fileName() == path) return true;
  io::File file = openIndexFile(path, false);
  if (!file.isOpen()) return false;
  auto index = std::make_unique<IndexFile>(path, std::move(file));
  index->setReadOnly(readOnly());
  index->setShared(shared());
  bool valid;
  {
    ReadLock lock(*index);
    valid = lock.locked() && index->readHeader();
  }
  if (!valid) {
    index->file().close();
    raiseIndexError({.genCode = GenericCode::Corruption, .subCode = NtxSubCode::Corruption, .fileName = path});
    return false;
  }
  // The new file joins the list only after all its orders compile, so a refusal leaves the list
  // and the controlling order as they were.
  for (auto& order : index->orders()) {
    if (!compileKey(*order)) {
      index->file().close();
      raiseIndexError({.genCode = GenericCode::Unsupported, .subCode = NtxSubCode::Unsupported, .fileName = path});
      return false;
    }
  }
  files_.push_back(std::move(index));
  // The first order takes control and moves to the top. This also happens when other files are
  // open but no order was in control; otherwise the current record stays put.
  if (controlling_ == nullptr && !files_.back()->orders().empty()) {
    controlling_ = files_.back()->orders().front().get();
    return GoTop();
  }
  return true;
}

bool NtxArea::OrderListClear() {
  if (!GoCold()) return false;
  closeAllIndexFiles();
  return true;
}

bool NtxArea::OrderListDelete(const std::string& bagName) {
  if (!GoCold()) return false;
  std::string path = table::resolveForOpen(bagName, ".ntx");
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i]->fileName() == path ||
        upperTrimmed(io::baseName(files_[i]->fileName())) == upperTrimmed(io::baseName(bagName))) {
      closeIndexFile(i);
      return true;
    }
  }
  // A name that matches no open file is not an error.
  return true;
}

bool NtxArea::OrderListFocus(const Value& order, const std::string& bagName, std::string& previous) {
  previous = controlling_ != nullptr ? controlling_->name() : std::string();
  // Nil only asks for the name of the order in control.
  if (order.isNil()) return true;
  auto inBag = [&](const IndexFile& file) {
    return bagName.empty() || upperTrimmed(io::baseName(file.fileName())) == upperTrimmed(io::baseName(bagName));
  };
  IndexOrder* chosen = nullptr;
  // Numbers run from 1 through all files in the order they were opened, and `bagName` is not
  // consulted. With one order in the first file and two in the second, 3 is the last. Zero or a
  // number beyond the end leaves no order in control, so movement follows the table itself.
  if (order.isNumeric()) {
    int64_t wanted = order.asInt64();
    int64_t number = 0;
    for (auto& file : files_)
      for (auto& o : file->orders())
        if (++number == wanted) chosen = o.get();
  } else if (order.isCharacter()) {
    std::string wanted = orderNameOf(order.text());
    for (auto& file : files_) {
      if (!inBag(*file)) continue;
      for (auto& o : file->orders())
        if (chosen == nullptr && o->name() == wanted) chosen = o.get();
    }
  }
  controlling_ = chosen;
  return true;
}

bool NtxArea::OrderDestroy(const Value& order, const std::string& bagName) {
  std::string previous;
  // OrderListFocus serves only as the lookup here, so the order in control is put back afterwards.
  // A nil `order` therefore selects the controlling one.
  IndexOrder* keep = controlling_;
  OrderListFocus(order, bagName, previous);
  IndexOrder* target = controlling_;
  controlling_ = keep;
  if (target == nullptr) return true;
  IndexFile* file = target->file();
  if (file->multiOrder()) return unsupported("OrderDestroy");
  // Copied, because closing frees the IndexFile that owns the name.
  std::string path = file->fileName();
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].get() == file) closeIndexFile(i);
  io::deleteFile(path);
  return true;
}

void registerNtxDriver() {
  table::registerDriver("DBFNTX", "DBFFPT", [] { return std::make_unique<NtxArea>(); });
}

}  // namespace rankfreq::index
