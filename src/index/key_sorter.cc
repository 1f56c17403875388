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
#include "table/file_io.h"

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

// Memory probe: can a block of `bytes` be obtained right now?
bool canObtain(uint64_t bytes) {
  void* p = std::malloc(size_t(bytes));
  if (p == nullptr) return false;
  std::free(p);
  return true;
}

}  // namespace

uint64_t runSizeFor(uint64_t n, int entrySize) {
  if (n == 0) n = 1;
  uint64_t b = isqrtCeil(double(n) / double(entrySize)) * 128;
  uint64_t least = 1048576 / uint64_t(entrySize);
  while (b < least) b *= 2;
  if (b > n) b = n;
  return b;
}

KeySorter::KeySorter(const Options& options) : options_(options), entrySize_(options.keyWidth + 4) {
  uint64_t n = std::max<uint64_t>(options.recordCount, 1);
  uint64_t e = uint64_t(entrySize_);
  uint64_t m = isqrtCeil(double(n));
  // Never below sqrt(n): then there are at most b runs and the merge gives
  // each run at least two entries of the 2b-entry pool.
  uint64_t b = options.runSizeOverride != 0 ? std::min(std::max(options.runSizeOverride, m), n)
                                            : runSizeFor(n, entrySize_);
  bool obtained = false;
  if (options.runSizeOverride != 0) {
    obtained = true;
  } else {
    while (b >= m && b > 0) {
      if (canObtain(4 * b * e)) {
        obtained = true;
        break;
      }
      b /= 2;
    }
    if (!obtained) b = m;
  }
  runSize_ = b;
  pool_.reset(new uint8_t[size_t(2 * b * e)]);
  order_.resize(size_t(b));
  scratch_.resize(size_t(b));
  runs_.reserve(size_t((n + b - 1) / b));
}

KeySorter::~KeySorter() {
  if (tempFd_ >= 0) ::close(tempFd_);
}

int KeySorter::compareEntries(const uint8_t* a, const uint8_t* b) const {
  int c = std::memcmp(a, b, size_t(options_.keyWidth));
  if (options_.descending) c = -c;
  if (c == 0 && options_.recordOrdering) {
    uint32_t ra, rb;
    std::memcpy(&ra, a + options_.keyWidth, 4);
    std::memcpy(&rb, b + options_.keyWidth, 4);
    c = ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
  return c;
}

// Stable merge sort of the current run's positions into order_: runs of
// doubling width merge between order_ and scratch_; on equal entries the
// left one (the earlier record) is taken first.
void KeySorter::sortRun() {
  uint32_t k = uint32_t(inRun_);
  uint32_t* src = order_.data();
  uint32_t* dst = scratch_.data();
  for (uint32_t i = 0; i < k; ++i) src[i] = i;
  uint8_t* base = pool_.get();
  for (uint32_t width = 1; width < k; width *= 2) {
    for (uint32_t lo = 0; lo < k; lo += 2 * width) {
      uint32_t mid = std::min(lo + width, k), hi = std::min(lo + 2 * width, k);
      uint32_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        if (compareEntries(entryAt(base, src[b]), entryAt(base, src[a])) < 0)
          dst[out++] = src[b++];
        else
          dst[out++] = src[a++];
      }
      while (a < mid) dst[out++] = src[a++];
      while (b < hi) dst[out++] = src[b++];
    }
    std::swap(src, dst);
  }
  if (src != order_.data()) std::memcpy(order_.data(), src, size_t(k) * 4);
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
    int code = errno == ENOENT ? 3 : table::osErrorCode(errno, false);
    tempName_ = name;
    raiseIndexError(
        {.genCode = runtime::GenericCode::Create, .subCode = sub::kSortCreate, .fileName = name, .osCode = code});
    return false;
  }
  tempName_ = name;
  // The open descriptor keeps the data.
  ::unlink(name.c_str());
  return true;
}

bool KeySorter::spillRun() {
  if (tempFd_ < 0 && !createTemp()) return false;
  sortRun();
  uint8_t* base = pool_.get();
  uint8_t* out = entryAt(base, runSize_);
  for (uint64_t i = 0; i < inRun_; ++i) std::memcpy(entryAt(out, i), entryAt(base, order_[i]), size_t(entrySize_));
  uint64_t offset = runs_.empty() ? 0 : runs_.back().offset + runs_.back().leftInFile * uint64_t(entrySize_);
  uint64_t bytes = inRun_ * uint64_t(entrySize_);
  uint64_t done = 0;
  while (done < bytes) {
    ssize_t w = ::pwrite(tempFd_, out + done, size_t(bytes - done), off_t(offset + done));
    if (w <= 0) {
      int code = table::osErrorCode(w < 0 ? errno : ENOSPC, false);
      raiseIndexError(
          {.genCode = runtime::GenericCode::Write, .subCode = sub::kSortWrite, .fileName = tempName_, .osCode = code});
      return false;
    }
    done += uint64_t(w);
  }
  Run run;
  run.offset = offset;
  run.leftInFile = inRun_;
  runs_.push_back(run);
  inRun_ = 0;
  return true;
}

bool KeySorter::add(const uint8_t* key, uint32_t record) {
  if (failed_) return false;
  if (inRun_ == runSize_ && !spillRun()) {
    failed_ = true;
    return false;
  }
  ++added_;
  uint8_t* at = entryAt(pool_.get(), inRun_++);
  std::memcpy(at, key, size_t(options_.keyWidth));
  std::memcpy(at + options_.keyWidth, &record, 4);
  return true;
}

bool KeySorter::refill(Run& run) {
  uint64_t count = std::min(run.capacity, run.leftInFile);
  uint64_t bytes = count * uint64_t(entrySize_);
  uint64_t done = 0;
  while (done < bytes) {
    ssize_t r = ::pread(tempFd_, run.buffer + done, size_t(bytes - done), off_t(run.offset + done));
    if (r <= 0) {
      int code = r < 0 ? table::osErrorCode(errno, false) : 0;
      raiseIndexError(
          {.genCode = runtime::GenericCode::Read, .subCode = sub::kSortRead, .fileName = tempName_, .osCode = code});
      return false;
    }
    done += uint64_t(r);
  }
  run.offset += bytes;
  run.leftInFile -= count;
  run.inBuffer = count;
  run.position = 0;
  return true;
}

bool KeySorter::runBefore(int a, int b) {
  const Run& ra = runs_[size_t(a)];
  const Run& rb = runs_[size_t(b)];
  int c = compareEntries(entryAt(ra.buffer, ra.position), entryAt(rb.buffer, rb.position));
  return c < 0 || (c == 0 && a < b);
}

// Puts `run` (just advanced, not in runOrder_[1..]) at its place among the
// others, which are sorted, by binary search.
void KeySorter::placeRun(int run) {
  size_t lo = 1, hi = runOrder_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (runBefore(runOrder_[mid], run))
      lo = mid + 1;
    else
      hi = mid;
  }
  // Slots 1..lo-1 move one to the front; `run` lands just before slot lo.
  std::memmove(runOrder_.data(), runOrder_.data() + 1, (lo - 1) * sizeof(int));
  runOrder_[lo - 1] = run;
}

bool KeySorter::finish() {
  if (failed_) return false;
  if (runs_.empty()) {
    sortRun();
    inMemory_ = true;
    memoryPosition_ = 0;
    return true;
  }
  if (inRun_ > 0 && !spillRun()) {
    failed_ = true;
    return false;
  }
  uint64_t per = std::max<uint64_t>(2 * runSize_ / runs_.size(), 1);
  uint8_t* base = pool_.get();
  for (size_t i = 0; i < runs_.size(); ++i) {
    runs_[i].buffer = entryAt(base, i * per);
    runs_[i].capacity = per;
  }
  // A pool smaller than one entry per run cannot happen: runs <= n / b + 1
  // and the pool holds 2b entries, with b >= sqrt(n).
  runOrder_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (!refill(runs_[i])) {
      failed_ = true;
      return false;
    }
    if (runs_[i].inBuffer > 0) runOrder_.push_back(int(i));
  }
  std::stable_sort(runOrder_.begin(), runOrder_.end(), [this](int a, int b) { return runBefore(a, b); });
  merging_ = true;
  return true;
}

bool KeySorter::next(const uint8_t*& key, uint32_t& record) {
  if (failed_) return false;
  if (inMemory_) {
    if (memoryPosition_ >= inRun_) return false;
    key = entryAt(pool_.get(), order_[memoryPosition_++]);
    std::memcpy(&record, key + options_.keyWidth, 4);
    return true;
  }
  if (!merging_) return false;
  if (pendingAdvance_ >= 0) {
    int r = pendingAdvance_;
    pendingAdvance_ = -1;
    Run& run = runs_[size_t(r)];
    if (++run.position == run.inBuffer) {
      if (run.leftInFile > 0 && !refill(run)) {
        failed_ = true;
        return false;
      }
    }
    if (run.position < run.inBuffer) {
      placeRun(r);
    } else {
      runOrder_.erase(runOrder_.begin());
    }
  }
  if (runOrder_.empty()) {
    if (emitted_ < added_) indexInternalError(9309, "index merge ran out of keys");
    return false;
  }
  ++emitted_;
  int r = runOrder_.front();
  Run& run = runs_[size_t(r)];
  key = entryAt(run.buffer, run.position);
  std::memcpy(&record, key + options_.keyWidth, 4);
  // The run advances only on the next call, so `key` stays valid until then.
  pendingAdvance_ = r;
  return true;
}

}  // namespace rankfreq::index
