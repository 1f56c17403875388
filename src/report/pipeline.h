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

#include "runtime/procedure_stack.h"
#include "runtime/value.h"

namespace rankfreq::report {

// How the share of each year's references is summed. Both give the same
// files, the same pointer positions after each step and the same errors.
enum class PerYearSums {
  Rescan,  // a FOR-filtered sum over the whole work table for every year
  OnePass, // the sums of all years from one pass, taken from there per year
};

// Runs the pipeline inside the caller's main-procedure frame, setting its
// line statement by statement.
void runPipeline(const runtime::Value& byear, const runtime::Value& eyear,
                 runtime::ProcedureFrame& frame, PerYearSums perYear = PerYearSums::OnePass);

// Runs the pipeline on its own, in a frame "RANKFREQ" of its own.
void runPipeline(const runtime::Value& byear, const runtime::Value& eyear,
                 PerYearSums perYear = PerYearSums::OnePass);

}  // namespace rankfreq::report
