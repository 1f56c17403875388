#include "index/key_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "index/ntx_error.h"
#include "io/file_io.h"
#include "io/test_settings.h"
#include "runtime/coding.h"

namespace rankfreq::index {

namespace {

uint64_t isqrtCeil(double x) { return uint64_t(std::ceil(std::sqrt(x))); }

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string s(dir);
  if (s.back() != '/') s += '/';
  return s;
}

// Staging of spilled entries before each write.
constexpr size_t kSpillChunk = 256 * 1024;
// A spilled entry: the number of leading bytes it shares with the run's
// previous key (2 bytes, little-endian), the number of bytes after them up to
// the last non-blank (2 bytes), those bytes, then the record number (4 bytes,
// little-endian, as in the entries of a run buffer).
// Runs are sorted, so neighbours share much (equal keys all of it).
constexpr size_t kSpillHeader = 4;

}  // namespace

uint64_t runSizeFor(uint64_t n, int entrySize) {
  const uint64_t testBytes = io::testSettings().sortRunBytes;
  const uint64_t runBytes = testBytes != 0 ? testBytes : kRunBytes;
  const uint64_t fits = runBytes / (uint64_t(entrySize) + kSortBytesPerEntry);
  return std::max<uint64_t>(1, std::min<uint64_t>(std::max<uint64_t>(n, 1), fits));
}

KeySorter::KeySorter(const Options& options) : options_(options), entrySize_(options.keyWidth + 4) {
  uint64_t n = std::max<uint64_t>(options.recordCount, 1);
  uint64_t m = isqrtCeil(double(n));
  // A forced run size stays at least sqrt(n): there are then at most about
  // sqrt(n) runs, and each run's merge buffer holds whole entries.
  runSize_ =
      options.runSizeOverride != 0 ? std::min(std::max(options.runSizeOverride, m), n) : runSizeFor(n, entrySize_);
  const size_t bufferBytes = size_t(runSize_) * size_t(entrySize_);
  pool_.reset(new uint8_t[2 * bufferBytes]);
  filling_ = pool_.get();
  spilling_ = pool_.get() + bufferBytes;
  runs_.reserve(size_t((n + runSize_ - 1) / runSize_));
  job_ = std::make_unique<io::BackgroundJob>();
}

KeySorter::~KeySorter() {
  job_.reset();  // waits for a spill in flight before its file goes
  if (tempFd_ >= 0) ::close(tempFd_);
}

uint64_t KeySorter::prefixOf(const uint8_t* key) const {
  // Most significant first: prefixes then compare as memcmp compares the
  // bytes, on any host.
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, key, size_t(std::min(options_.keyWidth, 8)));
  return runtime::readBe64(bytes);
}

int KeySorter::compareKeys(uint64_t prefixA, const uint8_t* a, uint64_t prefixB, const uint8_t* b) const {
  int c = prefixA < prefixB ? -1 : (prefixA > prefixB ? 1 : 0);
  if (c == 0 && options_.keyWidth > 8) c = std::memcmp(a + 8, b + 8, size_t(options_.keyWidth - 8));
  return options_.descending ? -c : c;
}

// Stable: equal keys keep their order of arrival, which is record order
// (and so also the order record-number ordering asks for).
void KeySorter::sortBuffer(uint8_t* base, uint64_t count, std::vector<SortItem>& items) const {
  items.resize(size_t(count));
  for (uint64_t i = 0; i < count; ++i) items[size_t(i)] = {prefixOf(entryAt(base, i)), uint32_t(i)};
  std::stable_sort(items.begin(), items.end(), [this, base](const SortItem& x, const SortItem& y) {
    return compareKeys(x.prefix, entryAt(base, x.index), y.prefix, entryAt(base, y.index)) < 0;
  });
}

// On the worker: touches only `base`, `items`, `run` and the file.
std::optional<int> KeySorter::writeRun(uint8_t* base, uint64_t count, std::vector<SortItem>& items, Run& run) {
  sortBuffer(base, count, items);
  std::unique_ptr<uint8_t[]> staging(new uint8_t[kSpillChunk]);
  const size_t width = size_t(options_.keyWidth);
  size_t used = 0;
  uint64_t offset = run.offset;
  auto flush = [&]() -> std::optional<int> {
    size_t done = 0;
    while (done < used) {
      ssize_t w = ::pwrite(tempFd_, staging.get() + done, used - done, off_t(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return io::osErrorCode(w < 0 ? errno : ENOSPC, false);
      done += size_t(w);
    }
    offset += used;
    used = 0;
    return std::nullopt;
  };
  const uint8_t* previous = nullptr;
  size_t previousLength = 0;
  for (const SortItem& item : items) {
    const uint8_t* entry = entryAt(base, item.index);
    size_t length = width;
    // Blank padding is long in wide keys: eight bytes at a time first.
    static constexpr uint8_t kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (length >= 8 && std::memcmp(entry + length - 8, kBlanks, 8) == 0) length -= 8;
    while (length > 0 && entry[length - 1] == ' ') --length;
    // The bytes this key shares with the one before it in the run.
    size_t shared = 0;
    const size_t common = std::min(length, previousLength);
    while (shared + 8 <= common && std::memcmp(entry + shared, previous + shared, 8) == 0) shared += 8;
    while (shared < common && entry[shared] == previous[shared]) ++shared;
    const size_t suffix = length - shared;
    if (used + kSpillHeader + suffix + 4 > kSpillChunk) {
      if (auto failure = flush()) return failure;
    }
    uint8_t* out = staging.get() + used;
    runtime::writeLe16(out, uint16_t(shared));
    runtime::writeLe16(out + 2, uint16_t(suffix));
    std::memcpy(out + kSpillHeader, entry + shared, suffix);
    std::memcpy(out + kSpillHeader + suffix, entry + width, 4);
    used += kSpillHeader + suffix + 4;
    previous = entry;
    previousLength = length;
  }
  if (auto failure = flush()) return failure;
  run.bytesLeft = offset - run.offset;
  run.keys = count;
  return std::nullopt;
}

bool KeySorter::createTemp() {
  // Nameless where the file system offers it: the file never has an entry
  // in the directory, so not even a kill between create and unlink can leave
  // it behind. Reports about it then name the directory it lives in.
  const std::string dir = tempDirectory();
  tempFd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (tempFd_ >= 0) {
    tempName_ = dir;
    return true;
  }
  // Otherwise (no such flag here, or a file system without it; any other
  // failure shows again below) a unique name, unlinked at once.
  std::string name = dir + "rfsortXXXXXX";
  tempFd_ = ::mkstemp(name.data());
  if (tempFd_ < 0) {
    // The file name is new, so a missing entry can only be the directory.
    int code = errno == ENOENT ? 3 : io::osErrorCode(errno, false);
    tempName_ = name;
    raiseIndexError(
        {.genCode = runtime::GenericCode::Create, .subCode = NtxSubCode::SortCreate, .fileName = name, .osCode = code});
    return false;
  }
  tempName_ = name;
  // The open descriptor keeps the data.
  ::unlink(name.c_str());
  return true;
}

// The full buffer goes to the worker, which sorts and spills it while the
// main thread fills the other one.
bool KeySorter::handOff() {
  if (tempFd_ < 0 && !createTemp()) return false;
  // The previous spill must be done before its buffer is filled again and
  // before the next run's place in the file is known.
  if (!job_->settle()) return false;
  if (!runs_.empty()) fileEnd_ = runs_.back().offset + runs_.back().bytesLeft;
  runs_.emplace_back();
  runs_.back().offset = fileEnd_;
  std::swap(filling_, spilling_);
  uint8_t* base = spilling_;
  const uint64_t count = inRun_;
  const size_t runIndex = runs_.size() - 1;
  inRun_ = 0;
  return job_->start([this, base, count, runIndex] { return writeRun(base, count, spillItems_, runs_[runIndex]); },
                     [this](int code) {
                       raiseIndexError({.genCode = runtime::GenericCode::Write,
                                        .subCode = NtxSubCode::SortWrite,
                                        .fileName = tempName_,
                                        .osCode = code});
                       return false;
                     });
}

bool KeySorter::add(const uint8_t* key, uint32_t record) {
  if (failed_) return false;
  if (inRun_ == runSize_ && !handOff()) {
    failed_ = true;
    return false;
  }
  ++added_;
  uint8_t* at = entryAt(filling_, inRun_++);
  std::memcpy(at, key, size_t(options_.keyWidth));
  runtime::writeLe32(at + options_.keyWidth, record);
  return true;
}

bool KeySorter::refill(Run& run) {
  // An entry cut at the buffer's end moves to its front first.
  const size_t kept = run.filled - run.position;
  std::memmove(run.buffer, run.buffer + run.position, kept);
  run.filled = kept;
  run.position = 0;
  const size_t bytes = size_t(std::min<uint64_t>(run.capacity - kept, run.bytesLeft));
  size_t done = 0;
  while (done < bytes) {
    ssize_t r = ::pread(tempFd_, run.buffer + kept + done, bytes - done, off_t(run.offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      int code = r < 0 ? io::osErrorCode(errno, false) : 0;
      raiseIndexError({.genCode = runtime::GenericCode::Read,
                       .subCode = NtxSubCode::SortRead,
                       .fileName = tempName_,
                       .osCode = code});
      return false;
    }
    done += size_t(r);
  }
  run.offset += bytes;
  run.bytesLeft -= bytes;
  run.filled += bytes;
  return true;
}

bool KeySorter::advance(Run& run) {
  if (run.keys == 0) return false;
  const size_t width = size_t(options_.keyWidth);
  auto available = [&run] { return run.filled - run.position; };
  if (available() < kSpillHeader && !refill(run)) {
    failed_ = true;
    return false;
  }
  const uint8_t* head = run.buffer + run.position;
  const size_t shared = runtime::readLe16(head);
  const size_t suffix = runtime::readLe16(head + 2);
  if (available() < kSpillHeader + suffix + 4 && !refill(run)) {
    failed_ = true;
    return false;
  }
  // The shared bytes are still in `current`, from the run's previous key.
  const size_t length = shared + suffix;
  if (length > width) indexInternalError(9310, "sort file entry longer than the key");
  const uint8_t* in = run.buffer + run.position;
  std::memcpy(run.current + shared, in + kSpillHeader, suffix);
  std::memset(run.current + length, ' ', width - length);
  std::memcpy(run.current + width, in + kSpillHeader + suffix, 4);
  run.position += kSpillHeader + suffix + 4;
  run.prefix = prefixOf(run.current);
  --run.keys;
  return true;
}

bool KeySorter::runBefore(int a, int b) const {
  const Run& ra = runs_[size_t(a)];
  const Run& rb = runs_[size_t(b)];
  int c = compareKeys(ra.prefix, ra.current, rb.prefix, rb.current);
  return c < 0 || (c == 0 && a < b);
}

// Puts `run` (just advanced, not in runOrder_[1..]) at its place among the
// others, which are sorted, by binary search.
void KeySorter::placeRun(int run) {
  size_t lo = 1, hi = runOrder_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (runBefore(runOrder_[mid], run)) lo = mid + 1;
    else hi = mid;
  }
  // Slots 1..lo-1 move one to the front; `run` lands just before slot lo.
  std::memmove(runOrder_.data(), runOrder_.data() + 1, (lo - 1) * sizeof(int));
  runOrder_[lo - 1] = run;
}

bool KeySorter::finish() {
  if (failed_) return false;
  if (runs_.empty()) {
    sortBuffer(filling_, inRun_, fillItems_);
    inMemory_ = true;
    memoryPosition_ = 0;
    return true;
  }
  if ((inRun_ > 0 && !handOff()) || !job_->settle()) {
    failed_ = true;
    return false;
  }
  // The whole pool is shared out among the runs as read buffers; each holds
  // at least two of the longest entries.
  const size_t longest = kSpillHeader + size_t(options_.keyWidth) + 4;
  const size_t poolBytes = 2 * size_t(runSize_) * size_t(entrySize_);
  size_t per = std::max(poolBytes / runs_.size(), 2 * longest);
  if (per * runs_.size() > poolBytes) pool_.reset(new uint8_t[per * runs_.size()]);
  current_.reset(new uint8_t[runs_.size() * size_t(entrySize_)]);
  runOrder_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    run.buffer = pool_.get() + i * per;
    run.capacity = per;
    run.current = current_.get() + i * size_t(entrySize_);
    if (advance(run)) runOrder_.push_back(int(i));
    if (failed_) return false;
  }
  std::stable_sort(runOrder_.begin(), runOrder_.end(), [this](int a, int b) { return runBefore(a, b); });
  merging_ = true;
  return true;
}

bool KeySorter::next(const uint8_t*& key, uint32_t& record) {
  if (failed_) return false;
  if (inMemory_) {
    if (memoryPosition_ >= inRun_) return false;
    key = entryAt(filling_, fillItems_[size_t(memoryPosition_++)].index);
    record = runtime::readLe32(key + options_.keyWidth);
    return true;
  }
  if (!merging_) return false;
  if (pendingAdvance_ >= 0) {
    int r = pendingAdvance_;
    pendingAdvance_ = -1;
    if (advance(runs_[size_t(r)])) {
      placeRun(r);
    } else {
      if (failed_) return false;
      runOrder_.erase(runOrder_.begin());
    }
  }
  if (runOrder_.empty()) {
    if (emitted_ < added_) indexInternalError(9309, "index merge ran out of keys");
    return false;
  }
  ++emitted_;
  int r = runOrder_.front();
  key = runs_[size_t(r)].current;
  record = runtime::readLe32(key + options_.keyWidth);
  // The run advances only on the next call, so `key` stays valid until then.
  pendingAdvance_ = r;
  return true;
}

}  // namespace rankfreq::index
