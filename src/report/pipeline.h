// The ranking pipeline: turns cr.dbf in the current directory into the ranked
// frequency table rankfreq.dbf, for the publication years byear..eyear.
//
// It is straight-line code of the main procedure, one table or index command
// per statement, each at its statement line (the "Called from" lines of an
// error report show them). It works in areas 1 and 2 and ends with area 1
// holding cr.dbf (cr.ntx controlling, the year filter set) and area 2, the
// current area, closed. It checks nothing itself: every failure is raised by
// the command in which it happens.
#pragma once

#include <functional>

#include "runtime/procedure_stack.h"
#include "runtime/value.h"

namespace rankfreq::report {

// The sum of N_CR over the work table's rows of one year (line 90, once per
// year, the work table current, VSUM 0). It may move the work table's pointer
// (the year pass goes back to its record) and raises what its commands raise.
// An empty function means the one-pass sums: the sums of all years are taken
// along with the sum over the whole table (line 80) and looked up per year.
// Whatever sums the years must give the same files, the same pointer
// positions after each statement and the same errors.
using YearSum = std::function<runtime::Value(const runtime::Value& year)>;

// Runs the pipeline inside the caller's main-procedure frame, setting its
// line statement by statement.
void runPipeline(const runtime::Value& byear, const runtime::Value& eyear, runtime::ProcedureFrame& frame,
                 const YearSum& yearSum = {});

// Runs the pipeline on its own, in a frame "RANKFREQ" of its own.
void runPipeline(const runtime::Value& byear, const runtime::Value& eyear, const YearSum& yearSum = {});

}  // namespace rankfreq::report
