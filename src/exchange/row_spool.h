// The rows an import keeps, between reading the exports and writing the
// table. The table's widths are known only when every export has been read,
// so the rows wait in a nameless file beside the output: the page cache holds
// them and memory stays flat whatever the size of the import.
//
// Layout, little-endian:
//   per record:    u32 reference count, u16 identifier length, identifier,
//                  i16 citing year (-1: none)
//   per reference: u32 length, bytes, i16 year (-1: none), u8 identified
//                  (1: a reference to resolve, its bytes and year the
//                  fallback written when nothing answers it; 0: written as is)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/export_record.h"

namespace rankfreq::exchange {

class RowSpool {
 public:
  static constexpr size_t kBuffer = 1 << 20;

  // Faults (creating, writing, reading the file) are Failures naming `output`.
  RowSpool(const std::string& directory, const std::string& output);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Keeps the record with all its references; `identified(i)` says whether
  // reference i is one to resolve.
  template <typename Identified>
  void put(const CitingRecord& record, Identified identified) {
    putNumber(record.referenceCount(), 4);
    putText(record.identifier(), 2);
    putNumber(static_cast<uint16_t>(record.year()), 2);
    for (size_t i = 0; i < record.referenceCount(); ++i) {
      putText(record.referenceText(i), 4);
      putNumber(static_cast<uint16_t>(record.referenceYear(i)), 2);
      putNumber(identified(i) ? 1 : 0, 1);
    }
    if (buffer_.size() >= kBuffer) flush();
  }
  // Switches from writing to reading from the start.
  void rewind();
  // The next record's head; false at the end. Its references follow, each
  // read with nextReference.
  bool nextRecord(uint32_t& references, std::string& identifier, int& year);
  void nextReference(std::string& text, int& year, bool& identified);

 private:
  void putNumber(uint64_t v, int bytes);
  void putText(std::string_view text, int lengthBytes);
  void flush();
  bool fillTo(size_t count);
  uint64_t getNumber(int bytes);
  void getText(std::string& out, int lengthBytes);

  std::string output_;
  int fd_ = -1;
  std::string buffer_;
  size_t readPos_ = 0;
};

}  // namespace rankfreq::exchange
