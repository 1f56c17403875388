// RANKFREQ, the program's main procedure: the explanation, the two-field year
// form, the ranking pipeline, the final message and key wait, and the clear-all
// before the program ends. It runs in a procedure frame "RANKFREQ" whose line
// follows the statement being executed, so error and cancel reports name it.
#pragma once

#include "console/get.h"

namespace rankfreq::report {

void RANKFREQ();

// The GetList variable: the pending entry fields of the form.
console::GetListType& GetList();

// Lets the entry form find names: a field of the current work area first, then
// a variable of the main procedure. Installed once at start-up.
void installFormNameLookup();

}  // namespace rankfreq::report
