// The bytes as a DBF table: opened the way the program opens cr.dbf, then
// every field of every record read, by record number and by skipping.
#include "engine_harness.h"
#include "table/commands.h"
#include "table/work_area.h"
#include "targets.h"

namespace rankfreq::fuzz {

using runtime::Value;

namespace {

void readEveryField() {
  const table::WorkArea* area = table::workAreas().current();
  if (area == nullptr || !area->isOpen()) return;
  const int fields = area->fieldCount();
  for (int f = 1; f <= fields; ++f) (void)table::FIELDGET(f);  // the phantom record
  const int64_t last = table::LASTREC();
  for (int64_t r = 1; r <= last; ++r) {
    table::DBGOTO(Value::longInt(r, 10));
    if (table::RECNO() != r) fail("DBGOTO did not reach an existing record");
    (void)table::DELETED();
    for (int f = 1; f <= fields; ++f) (void)table::FIELDGET(f);
  }
  int64_t visited = 0;
  for (table::DBGOTOP(); !table::EOF_(); table::DBSKIP()) {
    if (++visited > last) fail("skipping passes more records than the table has");
  }
  if (visited != last) fail("skipping missed records");
}

}  // namespace

void dbfTable(const uint8_t* data, size_t size) {
  const std::string path = scratchPath("fz.dbf");
  writeScratchFile(path, data, size);
  runEngine([&] {
    table::DBSELECTAREA(Value::integer(1));
    if (!table::DBUSEAREA(Value::logical(false), Value(), Value::character(path))) return;
    readEveryField();
  });
}

}  // namespace rankfreq::fuzz
