// The scope of a record walk (FOR, WHILE, NEXT, RECORD, REST) and the walk
// itself, shared by record evaluation (DBEVAL) and table copy (internal::DBCOPY).
//
// The walk moves with the area's ordinary navigation (GoTop, GoToId, Skip), so
// it follows the controlling order, the filter and the DELETED setting. Where
// the pointer ends: on the phantom record after a whole scope; on the first
// record that failed WHILE; on the last visited record after NEXT n or RECORD.
#pragma once

#include <functional>
#include <string>

#include "runtime/block.h"
#include "runtime/value.h"
#include "table/work_area.h"

namespace rankfreq::table {

struct Scope {
  Block forCondition;    // empty: every record qualifies
  Block whileCondition;  // empty: no WHILE stop
  Value next;            // nil: no count
  Value record;          // nil: no single record
  Value rest;            // counts as true: start at the current record
  std::string forText;
  std::string whileText;
  // Carried for richer drivers; this walk does not consult them.
  bool ignoreFilter = false;
  bool includeDeleted = false;
  bool last = false;
  bool ignoreDuplicates = false;
  bool backward = false;
  bool optimised = false;
};

// A scope from the common arguments of DBEVAL and internal::DBCOPY (the condition
// texts are taken from the blocks).
Scope makeScope(const Block& forCondition, const Block& whileCondition, const Value& next, const Value& record,
                const Value& rest);

// The scope rule of truth: the logical true or a nonzero number. Everything
// else (false, 0, texts, NIL, dates) counts as false. The filter is laxer: it
// rejects only the logical false.
bool countsAsTrue(const Value& v);

// Walks `scope` in `area`, calling `visit` on each record that passes WHILE and
// FOR. Returns false when a block evaluation, a visit or a skip failed (the
// failure has been reported where it happened).
bool walkScope(WorkArea& area, const Scope& scope, const std::function<bool()>& visit);

}  // namespace rankfreq::table
