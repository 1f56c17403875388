// DBEVAL: runs a block on every record of a scope of the current work area.
#pragma once

#include "runtime/block.h"
#include "runtime/value.h"

namespace rankfreq::table {

// Evaluates `block` with the current area current for each record of the
// scope (FOR, WHILE, NEXT, RECORD, REST). Without WHILE and with REST not
// true it starts at the top. Errors: DBCMD 2001 "Workarea not in use" in an
// empty area; DBCMD 2019 "Argument error" for a missing block or an argument
// of the wrong kind (NEXT and RECORD numbers, REST logical or number; NIL
// always allowed). The operation name is DBEVAL.
void DBEVAL(const runtime::Block& block, const runtime::Block& forCondition = {},
            const runtime::Block& whileCondition = {}, const runtime::Value& next = {},
            const runtime::Value& record = {}, const runtime::Value& rest = {});

}  // namespace rankfreq::table
