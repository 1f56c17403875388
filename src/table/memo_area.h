// The memo layer ("DBFFPT", also registered as "DBFBLOB"): opens the memo
// file of a table with memo fields, checks its header and reads memo texts.
// Every non-memo field is handled by the DBF layer.
//
// Memo file headers read here:
//   DBT: 512-byte blocks; a memo ends at the first 0x1A byte.
//   FPT and SMT: bytes 0-3 next free block (big-endian), bytes 6-7 block size
//   (big-endian; 0 is corruption); a memo block starts with its type (4 bytes,
//   big-endian) and length (4 bytes, big-endian), then the data.
#pragma once

#include <string>

#include "table/dbf_area.h"

namespace rankfreq::table {

class MemoArea : public DbfArea {
 public:
  explicit MemoArea(std::string driverName = "DBFFPT");

 protected:
  bool openMemoFile(const OpenInfo& info, bool& retry) override;
  bool createMemoFile(const OpenInfo& info) override;
  bool getMemoValue(const Field& field, Value& out) override;
  bool putMemoValue(const Field& field, const Value& value) override;
  MemoKind defaultMemoKind() const override { return MemoKind::Fpt; }

 private:
  // Block number stored in a memo field (10 digits as text, or 4 bytes).
  uint32_t memoBlock(const Field& field) const;
};

}  // namespace rankfreq::table
