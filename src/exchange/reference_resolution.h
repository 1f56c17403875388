// The resolution of cited identifiers against the works an import meets,
// in bounded memory at any size.
//
// While the exports are read, every work met is appended to a nameless works
// file (its reference text and year) and each of its keys goes into an
// external sort with the work's place in that file; every identified
// reference goes, with its occurrence number (the count of identified
// references before it), into a second sort. Once everything is read the two
// sorted streams meet like a merge join: for each cited key the first work
// met with it (the lowest place, as the sort keeps equal keys in the order
// they came) answers every occurrence of that key. The answers are sorted a
// third time, by occurrence, so the table's writer takes them in input order
// while it reads the rows back. Memory: the sorts' run buffers, whatever the
// number of works or references.
//
// Sort entries (keyWidth bytes, blank-padded; the sorter strips the padding
// when it spills):
//   works:   key, 00, u64 place in the works file (big-endian), u16 text length
//   cited:   key, 00, u64 occurrence (big-endian), u8 bare, u16 fallback length
//   answers: u64 occurrence (big-endian), u64 place in the works file,
//            u16 text length
// The 00 after the key makes the entries sort by the key's bytes first (a key
// that is a prefix of another sorts before it), then by place or occurrence.
//
// Works file, little-endian, per work: i16 year (-1: none), u16 text length,
// text. The writer reads it through a cache of 32 MiB of its pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/export_record.h"

namespace rankfreq::exchange {

// A key longer than this, or holding a 00 byte, names nothing that can be
// looked up: its references keep their own or bare text.
inline constexpr size_t kMaxLookupKey = 240;
bool isLookupKey(std::string_view key);

class ReferenceResolution {
 public:
  struct Counts {
    uint64_t resolved = 0;
    uint64_t leftAsIdentifier = 0;
    size_t longestText = 0;  // of the identified references as they will be written
  };

  // Faults (creating, writing, reading the files) are Failures naming
  // `output`; the sorts' own faults are raised as engine errors.
  ReferenceResolution(const std::string& directory, const std::string& output);
  ~ReferenceResolution();
  ReferenceResolution(const ReferenceResolution&) = delete;
  ReferenceResolution& operator=(const ReferenceResolution&) = delete;

  // Reading: a work met, then (any order) the identified references, each
  // taking the next occurrence number. Keys must pass isLookupKey.
  void addWork(std::string_view idKey, std::string_view doiKey, std::string_view text, int year);
  void addCited(std::string_view key, bool bare, size_t fallbackLength);

  // Joins the keys; each distinct key of a reference left as a bare
  // identifier goes to `unresolved` (when given), one per line, in byte order.
  Counts resolve(std::FILE* unresolved);

  // Writing, in occurrence order (each occurrence asked once, 0, 1, 2, ...):
  // whether it was resolved, and then the work's text and year.
  bool answer(uint64_t occurrence, std::string& text, int& year);

 private:
  struct Sorts;
  void putWorkBytes(std::string_view bytes);
  void flushWorks();
  void readWorks(uint64_t place, char* into, size_t size);

  static constexpr size_t kPageBytes = 4096;
  static constexpr size_t kCachedPages = 8192;  // 32 MiB

  std::string output_;
  int worksFd_ = -1;
  std::string worksBuffer_;
  uint64_t worksEnd_ = 0;  // bytes of the works file, the buffer included
  uint64_t occurrences_ = 0;
  std::unique_ptr<Sorts> sorts_;
  bool haveAnswer_ = false;
  uint64_t answerOccurrence_ = 0;
  uint64_t answerPlace_ = 0;
  uint16_t answerLength_ = 0;
  std::unique_ptr<char[]> pageCache_;
  std::vector<uint64_t> cachedPage_;  // page number + 1 held by each slot; 0: none
};

}  // namespace rankfreq::exchange
