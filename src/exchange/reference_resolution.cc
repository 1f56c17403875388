#include "exchange/reference_resolution.h"

#include <unistd.h>

#include <cstring>
#include <limits>

#include "cli/failure.h"
#include "exchange/nameless_file.h"
#include "index/key_sorter.h"
#include "runtime/coding.h"

namespace rankfreq::exchange {

namespace {

constexpr size_t kWorksBuffer = 1 << 20;
constexpr int kWorkWidth = int(kMaxLookupKey) + 1 + 8 + 2;
constexpr int kCitedWidth = int(kMaxLookupKey) + 1 + 8 + 1 + 2;
constexpr int kAnswerWidth = 18;

// The sorts never know their size in advance: runs as large as memory
// allows, and record numbers are not used (the order lies in the keys).
index::KeySorter::Options sortOptions(int width) {
  index::KeySorter::Options options;
  options.keyWidth = width;
  options.recordCount = std::numeric_limits<uint32_t>::max();
  return options;
}

// The key of an entry: its bytes up to the 00 that ends it.
std::string_view keyOf(const uint8_t* entry) {
  const auto* text = reinterpret_cast<const char*>(entry);
  return std::string_view(text, std::strlen(text));
}

}  // namespace

bool isLookupKey(std::string_view key) {
  return !key.empty() && key.size() <= kMaxLookupKey && key.find('\0') == std::string_view::npos;
}

struct ReferenceResolution::Sorts {
  index::KeySorter works{sortOptions(kWorkWidth)};
  index::KeySorter cited{sortOptions(kCitedWidth)};
  std::unique_ptr<index::KeySorter> answers;
  uint8_t entry[kCitedWidth > kWorkWidth ? kCitedWidth : kWorkWidth];

  // The entry's bytes after the key and its 00; the rest blank.
  uint8_t* start(std::string_view key, int width) {
    std::memset(entry, ' ', size_t(width));
    std::memcpy(entry, key.data(), key.size());
    entry[key.size()] = 0;
    return entry + key.size() + 1;
  }
};

ReferenceResolution::ReferenceResolution(const std::string& directory, const std::string& output)
    : output_(output), sorts_(std::make_unique<Sorts>()) {
  worksFd_ = openNamelessFile(directory, output);
  worksBuffer_.reserve(kWorksBuffer);
}

ReferenceResolution::~ReferenceResolution() { ::close(worksFd_); }

void ReferenceResolution::addWork(std::string_view idKey, std::string_view doiKey, std::string_view text, int year) {
  const bool byId = isLookupKey(idKey), byDoi = isLookupKey(doiKey);
  if (!byId && !byDoi) return;  // nothing can name it
  if (text.size() > 0xFFFF) text = text.substr(0, utf8CutLength(text, 0xFFFF));
  const uint64_t place = worksEnd_;
  uint8_t head[4];
  runtime::writeLe16(head, static_cast<uint16_t>(year));
  runtime::writeLe16(head + 2, static_cast<uint16_t>(text.size()));
  putWorkBytes(std::string_view(reinterpret_cast<const char*>(head), 4));
  putWorkBytes(text);
  for (std::string_view key : {idKey, doiKey}) {
    if (!isLookupKey(key)) continue;
    uint8_t* tail = sorts_->start(key, kWorkWidth);
    runtime::writeBe64(tail, place);
    runtime::writeBe16(tail + 8, static_cast<uint16_t>(text.size()));
    if (!sorts_->works.add(sorts_->entry, 0)) throw cli::Failure{output_, 0, "the works could not be sorted"};
  }
}

void ReferenceResolution::addCited(std::string_view key, bool bare, size_t fallbackLength) {
  uint8_t* tail = sorts_->start(key, kCitedWidth);
  runtime::writeBe64(tail, occurrences_++);
  tail[8] = bare ? 1 : 0;
  runtime::writeBe16(tail + 9, static_cast<uint16_t>(std::min<size_t>(fallbackLength, 0xFFFF)));
  if (!sorts_->cited.add(sorts_->entry, 0)) throw cli::Failure{output_, 0, "the references could not be sorted"};
}

void ReferenceResolution::putWorkBytes(std::string_view bytes) {
  worksBuffer_.append(bytes);
  worksEnd_ += bytes.size();
  if (worksBuffer_.size() >= kWorksBuffer) flushWorks();
}

void ReferenceResolution::flushWorks() {
  writeWhole(worksFd_, worksBuffer_, output_);
  worksBuffer_.clear();
}

ReferenceResolution::Counts ReferenceResolution::resolve(std::FILE* unresolved) {
  flushWorks();
  auto fail = [&] { throw cli::Failure{output_, 0, "the identifiers could not be sorted"}; };
  Sorts& sorts = *sorts_;
  if (!sorts.works.finish() || !sorts.cited.finish()) fail();
  sorts.answers = std::make_unique<index::KeySorter>(sortOptions(kAnswerWidth));

  Counts counts;
  const uint8_t* work = nullptr;
  uint32_t record = 0;
  bool worksLeft = sorts.works.next(work, record);
  std::string lastWritten;
  bool wroteAny = false;
  const uint8_t* cited = nullptr;
  while (sorts.cited.next(cited, record)) {
    const std::string_view key = keyOf(cited);
    // Works with keys before this one are cited by nothing; equal keys after
    // the first work (the first met) are passed over with them when the
    // next cited key moves on.
    while (worksLeft && keyOf(work) < key) worksLeft = sorts.works.next(work, record);
    if (sorts.works.failed()) fail();
    const uint8_t* citedTail = cited + key.size() + 1;
    if (worksLeft && keyOf(work) == key) {
      const uint8_t* workTail = work + key.size() + 1;
      uint8_t answer[kAnswerWidth];
      std::memcpy(answer, citedTail, 8);
      std::memcpy(answer + 8, workTail, 10);
      if (!sorts.answers->add(answer, 0)) fail();
      ++counts.resolved;
      counts.longestText = std::max<size_t>(counts.longestText, runtime::readBe16(workTail + 8));
      continue;
    }
    counts.longestText = std::max<size_t>(counts.longestText, runtime::readBe16(citedTail + 9));
    if (citedTail[8] == 0) continue;
    ++counts.leftAsIdentifier;
    if (unresolved != nullptr && (!wroteAny || key != lastWritten)) {
      std::fwrite(key.data(), 1, key.size(), unresolved);
      std::fputc('\n', unresolved);
      lastWritten.assign(key);
      wroteAny = true;
    }
  }
  if (sorts.cited.failed() || sorts.works.failed() || !sorts.answers->finish()) fail();
  haveAnswer_ = false;
  return counts;
}

bool ReferenceResolution::answer(uint64_t occurrence, std::string& text, int& year) {
  if (!haveAnswer_) {
    const uint8_t* entry = nullptr;
    uint32_t record = 0;
    if (!sorts_->answers->next(entry, record)) {
      if (sorts_->answers->failed()) throw cli::Failure{output_, 0, "the identifiers could not be sorted"};
      answerOccurrence_ = std::numeric_limits<uint64_t>::max();
    } else {
      answerOccurrence_ = runtime::readBe64(entry);
      answerPlace_ = runtime::readBe64(entry + 8);
      answerLength_ = runtime::readBe16(entry + 16);
    }
    haveAnswer_ = true;
  }
  if (answerOccurrence_ != occurrence) return false;
  haveAnswer_ = false;
  // One read takes the work's head and text; the head's length is the one
  // the answer carries.
  text.resize(4 + answerLength_);
  readWorks(answerPlace_, text.data(), text.size());
  year = static_cast<int16_t>(runtime::readLe16(reinterpret_cast<const uint8_t*>(text.data())));
  text.erase(0, 4);
  return true;
}

// Cited works are read in the references' order, which jumps about the works
// file; much-cited works are read again and again. Pages of the file stay in a
// direct-mapped cache (a page's slot is its number modulo the slots), so most
// answers cost no system call.
void ReferenceResolution::readWorks(uint64_t place, char* into, size_t size) {
  if (!pageCache_) {
    pageCache_ = std::make_unique<char[]>(kCachedPages * kPageBytes);
    cachedPage_.assign(kCachedPages, 0);
  }
  while (size > 0) {
    const uint64_t page = place / kPageBytes;
    const size_t slot = size_t(page % kCachedPages);
    char* bytes = pageCache_.get() + slot * kPageBytes;
    if (cachedPage_[slot] != page + 1) {
      const uint64_t start = page * kPageBytes;
      readWholeAt(worksFd_, bytes, size_t(std::min<uint64_t>(kPageBytes, worksEnd_ - start)), start, output_);
      cachedPage_[slot] = page + 1;
    }
    const size_t offset = size_t(place % kPageBytes);
    const size_t taken = std::min(size, kPageBytes - offset);
    std::memcpy(into, bytes + offset, taken);
    into += taken;
    place += taken;
    size -= taken;
  }
}

}  // namespace rankfreq::exchange
