// The bytes as an NTX file of a small fixed table (CR C 12, RPY N 5, twelve
// records): added to the order list as the program's indexes are, walked
// both ways, searched, then changed through record writes so that key
// maintenance runs on whatever tree the bytes describe.
#include <fstream>
#include <iterator>
#include <vector>

#include "engine_harness.h"
#include "index/ntx_commands.h"
#include "table/commands.h"
#include "table/work_area.h"
#include "targets.h"

namespace rankfreq::fuzz {

using runtime::Value;

namespace {

// More steps than any order over twelve records (or over every key a short
// file can hold) can take: a walk that goes on longer runs in a cycle.
constexpr int64_t kWalkLimit = 200000;

constexpr const char* kReferences[] = {"Smith J", "SMITH J", "Jones A", "smith j", "Brown K", "Jones A",
                                       "Adams P", "",        "zeta",    "Alpha",   "Jones A", "Smith J"};
constexpr int kYears[] = {1990, 1990, 1985, 1991, 1970, 1985, 1990, 0, 2001, -5, 1985, 1990};

const std::vector<uint8_t>& baseTable() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = scratchPath("base_source.dbf");
    runEngine([&] {
      table::Structure structure = {
          {Value::character("CR"), Value::character("C"), Value::integer(12), Value::integer(0)},
          {Value::character("RPY"), Value::character("N"), Value::integer(5), Value::integer(0)}};
      table::DBSELECTAREA(Value::integer(1));
      if (!table::DBCREATE(Value::character(path), structure)) fail("cannot create the base table");
      if (!table::DBUSEAREA(Value::logical(false), Value(), Value::character(path))) fail("cannot open the base table");
      for (size_t i = 0; i < std::size(kReferences); ++i) {
        table::DBAPPEND();
        table::FIELDPUT("CR", Value::character(kReferences[i]));
        table::FIELDPUT("RPY", Value::integer(kYears[i]));
      }
    });
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// Walks to the end of the order. A step that raised an error ends the walk
// as the user would: a failed step over a corrupt tree leaves the pointer
// where it was, so answering "Default" to every box would walk forever.
// A walk that goes on without any error runs in a cycle: a hang.
void walk(int direction) {
  int64_t steps = 0;
  const bool forward = direction > 0;
  long errors = errorsRaised();
  forward ? table::DBGOTOP() : table::DBGOBOTTOM();
  while (!(forward ? table::EOF_() : table::BOF()) && errorsRaised() == errors) {
    if (++steps > kWalkLimit) fail(forward ? "a forward walk of the order does not end" : "a backward walk of the order does not end");
    errors = errorsRaised();
    table::DBSKIP(Value::integer(direction));
  }
}

void exercise(const std::string& tablePath, const std::string& indexPath) {
  table::DBSELECTAREA(Value::integer(1));
  if (!table::DBUSEAREA(Value::logical(false), Value(), Value::character(tablePath))) return;
  index::ORDLISTADD(Value::character(indexPath));
  walk(1);
  walk(-1);
  for (const Value& key : {Value::character("JONES A"), Value::character("SMITH"), Value::integer(1985),
                           Value::integer(-1990), Value::character("")}) {
    index::DBSEEK(key, Value::logical(true));
    index::DBSEEK(key, Value::logical(false), Value::logical(true));
  }
  // Key maintenance on the tree as it is: change a key, add a record, move
  // so that the changes are written, and walk again.
  table::DBGOTO(Value::integer(3));
  table::FIELDPUT("CR", Value::character("Zulu Z"));
  table::FIELDPUT("RPY", Value::integer(2020));
  table::DBAPPEND();
  table::FIELDPUT("CR", Value::character("Aaron B"));
  table::FIELDPUT("RPY", Value::integer(1900));
  table::DBGOTOP();
  walk(1);
  walk(-1);
}

}  // namespace

void ntxOrder(const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& base = baseTable();
  const std::string tablePath = scratchPath("fz_base.dbf");
  const std::string indexPath = scratchPath("fz.ntx");
  writeScratchFile(tablePath, base.data(), base.size());
  writeScratchFile(indexPath, data, size);
  runEngine([&] { exercise(tablePath, indexPath); });
}

}  // namespace rankfreq::fuzz
